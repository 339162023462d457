// The batch run's plot: the five kernels' magnitude responses in one SVG.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "batch/filter_application.h"
#include "batch/run_files.h"
#include "files/write_all.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "stream/output_target.h"
#include "textio/file_failure.h"
#include "textio/file_identity.h"

namespace brindlevar {

// The responses are those of the kernels as stored, six-digit rounding and
// all: what the filter runs actually apply.
Outcome FilterApplication::WritePlot(const RunFiles& files, const DesignedKernels& kernels) const {
  std::vector<ResponseCurve> curves;
  for (const FilterId filter : kAllFilters) {
    curves.push_back(
        ComputeResponseCurve(std::string(FilterName(filter)), kernels.values[SlotOf(filter)]));
  }
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  const std::string svg = RenderResponsePlot(
      PlotBand{parameters.length, parameters.centerFrequency, parameters.halfWidth}, curves);
  const KnownFile& plot = files.Plot();
  if (!plot.identity) {
    // A stream: nothing was staged for it.
    OutputTarget stream;
    if (Outcome o = stream.Resolve(plot.name); !o.ok) return o;
    if (stream.kind() != OutputTarget::Kind::kStream) {
      return Outcome::Failure(FileFailure(plot.name, FileOperation::kWrite, ESTALE));
    }
    return WriteAll(stream.Descriptor(), svg, plot.name);
  }
  const int fd = OpenExpected(plot.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, *plot.identity);
  if (fd < 0) return Outcome::Failure(FileFailure(plot.name, FileOperation::kCreate, errno));
  return WriteAllAndClose(fd, svg, plot.name);
}

}  // namespace brindlevar
