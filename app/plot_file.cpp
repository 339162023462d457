#include <cerrno>
#include <cstring>
#include <fstream>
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
  std::ofstream out(plotPath, std::ios::binary | std::ios::trunc);
  out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
  out.close();
  if (!out) return Outcome::Failure(plotPath + ": cannot write: " + std::strerror(errno));
  return Outcome::Success();
}

}  // namespace brindlevar
