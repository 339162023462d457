// `plot`: the magnitude responses of any kernel files, one panel each, and
// on request the further panels of each.
#include <vector>

#include "commands/commands.h"
#include "kernel_documents.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"

namespace brindlevar {

Outcome RunPlotCommand(const PlotCommandOptions& options) {
  std::vector<std::vector<double>> kernels;
  if (Outcome o = ReadKernelFiles(options.kernelFiles, kernels); !o.ok) return o;
  PlotOptions plotOptions;
  if (options.sampleRate > 0.0) plotOptions.sampleRate = options.sampleRate;
  plotOptions.panels = {options.passband, options.phase, options.groupDelay, options.impulse,
                        options.step};
  std::vector<ResponseCurve> curves;
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const std::string& name = options.kernelFiles[i];
    // The magnitude alone costs half as much; the passband needs no more.
    const bool detailed = options.phase || options.groupDelay || options.impulse || options.step;
    curves.push_back(detailed ? ComputeDetailedResponseCurve(name, kernels[i])
                              : ComputeResponseCurve(name, kernels[i]));
  }
  const PlotDocument document = RenderResponsePlot(plotOptions, curves);
  if (!document.ok()) return Outcome::UsageFailure("--rate: " + document.error);
  return WriteDocument(options.output, options.kernelFiles, document.svg);
}

}  // namespace brindlevar
