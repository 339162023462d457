// `plot`: the magnitude responses of any kernel files, one panel each.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "commands/commands.h"
#include "commands/single_output.h"
#include "files/write_all.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "stream/kernel_file.h"
#include "textio/file_failure.h"

namespace brindlevar {

Outcome RunPlotCommand(const PlotCommandOptions& options) {
  std::vector<ResponseCurve> curves;
  for (const std::string& path : options.kernelFiles) {
    std::vector<double> kernel;
    if (Outcome o = ReadKernelFile(KnownFile::Plain(path), "coefficient", std::nullopt, kernel);
        !o.ok) {
      return o;
    }
    curves.push_back(ComputeResponseCurve(path, kernel));
  }
  PlotOptions plotOptions;
  if (options.sampleRate > 0.0) plotOptions.sampleRate = options.sampleRate;
  const PlotDocument document = RenderResponsePlot(plotOptions, curves);
  if (!document.ok()) return Outcome::UsageFailure("--rate: " + document.error);
  SingleOutput output(options.output);
  if (Outcome o = output.RefuseInputs(options.kernelFiles); !o.ok) return o;
  if (Outcome o = output.Prepare(); !o.ok) return o;
  if (output.IsStream()) return WriteAll(output.StreamDescriptor(), document.svg, output.Name());
  const int fd = output.OpenTemporary();
  if (fd < 0) return Outcome::Failure(FileFailure(output.Name(), FileOperation::kCreate, errno));
  if (Outcome o = WriteAllAndClose(fd, document.svg, output.Name()); !o.ok) return o;
  return output.Commit();
}

}  // namespace brindlevar
