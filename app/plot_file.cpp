#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/filter_application.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"

namespace brindlevar {

// The responses are those of the kernels as stored, six-digit rounding and
// all: what the filter runs actually apply.
Outcome FilterApplication::WritePlot(const std::array<std::string, kFilterCount>& kernelPaths,
                                     const std::string& plotPath) const {
  std::vector<ResponseCurve> curves;
  for (int i = 0; i < kFilterCount; ++i) {
    std::vector<double> kernel;
    if (Outcome loaded = LoadKernel(i + 1, kernelPaths[i], kernel); !loaded.ok) return loaded;
    curves.push_back(ComputeResponseCurve(kFilterNames[i], kernel));
  }
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  const std::string svg = RenderResponsePlot(
      PlotInfo{parameters.length, parameters.centerFrequency, parameters.halfWidth}, curves);
  const int fd = open(plotPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Outcome::Failure(plotPath + ": cannot create: " + std::strerror(errno));
  for (std::size_t written = 0; written < svg.size();) {
    const ssize_t n = write(fd, svg.data() + written, svg.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      return Outcome::Failure(plotPath + ": cannot write: " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return Outcome::Failure(plotPath + ": cannot write: " + std::strerror(errno));
  return Outcome::Success();
}

}  // namespace brindlevar
