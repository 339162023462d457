// The batch run's plot: the five kernels' magnitude responses in one SVG.
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/filter_application.h"
#include "app/run_files.h"
#include "app/staged_open.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "textio/file_errors.h"

namespace brindlevar {

// The responses are those of the kernels as stored, six-digit rounding and
// all: what the filter runs actually apply.
Outcome FilterApplication::WritePlot(const RunFiles& files) const {
  std::vector<ResponseCurve> curves;
  for (int i = 1; i <= kFilterCount; ++i) {
    std::vector<double> kernel;
    if (Outcome loaded = LoadKernelFile(i, files.Kernel(i), kernel); !loaded.ok) return loaded;
    curves.push_back(ComputeResponseCurve(kFilterNames[i - 1], kernel));
  }
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  const std::string svg = RenderResponsePlot(
      PlotBand{parameters.length, parameters.centerFrequency, parameters.halfWidth}, curves);
  const RunFile& plot = files.Plot();
  const int fd = OpenStagedForWriting(plot.path, plot.identity);
  if (fd < 0)
    return Outcome::Failure(plot.name + ": cannot create: " + DescribeFileError(errno, false));
  return WriteAllAndClose(fd, svg, plot.name);
}

}  // namespace brindlevar
