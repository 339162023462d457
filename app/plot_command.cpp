// `plot`: the magnitude responses of any kernel files, one panel each.
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/kernel_commands.h"
#include "app/read_messages.h"
#include "app/single_output.h"
#include "app/staged_open.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "textio/file_errors.h"

namespace brindlevar {

// Reads every kernel and renders the whole plot in memory before it prepares the output, so an
// unreadable kernel or a refused rate returns before a temporary is made.
Outcome RunPlotCommand(const PlotCommandOptions& options) {
  std::vector<ResponseCurve> curves;
  for (const std::string& path : options.kernelFiles) {
    std::vector<double> kernel;
    if (Outcome o = ReadKernelFile(path, path, kernel); !o.ok) return o;
    curves.push_back(ComputeResponseCurve(path, kernel));
  }
  PlotOptions plotOptions;
  // Zero, a negative rate or NaN fails this test and leaves the default of PlotOptions in place.
  if (options.sampleRate > 0.0) plotOptions.sampleRate = options.sampleRate;
  const PlotDocument document = RenderResponsePlot(plotOptions, curves);
  if (!document.ok()) return Outcome::UsageFailure("--rate: " + document.error);
  SingleOutput output(options.output);
  if (Outcome o = output.Prepare(); !o.ok) return o;
  if (output.ToStandardOutput()) {
    if (Outcome o = WriteAll(STDOUT_FILENO, document.svg, output.Name()); !o.ok) return o;
    return Outcome::Success();
  }
  const int fd = OpenStagedForWriting(output.TempPath(), output.Identity());
  if (fd < 0)
    return Outcome::Failure(output.Name() + ": cannot create: " + DescribeFileError(errno, false));
  if (Outcome o = WriteAllAndClose(fd, document.svg, output.Name()); !o.ok) return o;
  // Reached only after a complete write and a successful close; an earlier return leaves the
  // target as it was.
  return output.Commit();
}

}  // namespace brindlevar
