// `design`: one kernel, by the batch run's chain in a private folder or in
// memory, written with the digits and line ends asked for.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commands/commands.h"
#include "commands/kernel_format.h"
#include "commands/kernel_source.h"
#include "commands/single_output.h"
#include "design/filter_id.h"
#include "files/private_folder.h"
#include "kernel_documents.h"
#include "kernel_writing.h"
#include "requirements/filter_requirements.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

// The kernel's own name among the chain's files in the private folder.
constexpr const char* kDesignedKernelName = "kernel.txt";

}  // namespace

Outcome DesignKernelFile(const KernelRequest& request,
                         const std::function<Outcome(const std::string& kernelPath)>& use,
                         const std::string& forName) {
  // The chain's intermediate files keep the batch run's names.
  std::vector<std::string> names;
  for (const FilterId filter : kAllFilters) names.push_back(KernelFileName(filter));
  PrivateFolder work({ChainLocations::kScratchFile, names[0].c_str(), names[1].c_str(),
                      names[2].c_str(), names[3].c_str(), names[4].c_str(), kDesignedKernelName});
  if (!work.Ok()) {
    return Outcome::Failure(work.Parent() + ": cannot create a temporary folder in it: " +
                            std::strerror(errno) + " (TMPDIR names the folder)");
  }
  const std::string kernelPath = work.Path() + kDesignedKernelName;
  gKernelDesigner.SetLength(request.length);
  DesignResult result =
      gKernelDesigner.DesignKernel(request.shape, kernelPath.c_str(), work.Path().c_str());
  if (!result.ok()) {
    // A file error there is the temporary folder's (a full disk, a file
    // size limit): say where that folder is, not which scratch file it was.
    const bool fileError = result.errorNumber != 0;
    result.path.clear();
    return Outcome::Failure(forName + ": cannot design the kernel: " + Describe(result) +
                            (fileError ? " (in a temporary folder in " + work.Parent() + ")" : ""));
  }
  return use(kernelPath);
}

// The plot of a designed kernel: its band edges, attenuation and ripple as
// lines, when it was designed from them, and the passband close up.
PlotOptions DesignPlotOptions(const KernelRequest& request) {
  PlotOptions plot;
  if (request.rate > 0.0) plot.sampleRate = request.rate;
  if (request.transition == 0.0) return plot;
  RequirementLines lines;
  FilterRequirements bandsOf{request.shape.type, request.shape.cutoff, request.shape.upperCutoff,
                             request.transition};
  bandsOf.bands = request.bands;
  for (const RequirementBand& band : RequirementBands(bandsOf)) {
    for (const double edge : {band.lower, band.upper}) {
      if (edge > 0.0 && edge < 0.5) lines.edges.push_back(edge);
    }
  }
  if (request.attenuationDb > 0.0) lines.attenuationDb = request.attenuationDb;
  if (request.rippleDb > 0.0) lines.rippleDb = request.rippleDb;
  plot.requirements = lines;
  plot.panels.passband = true;
  return plot;
}

namespace {

Outcome WritePlot(const DesignCommandOptions& options, const std::string& kernelName,
                  const std::vector<double>& kernel) {
  const ResponseCurve curves[] = {ComputeResponseCurve(kernelName, kernel)};
  const PlotDocument document = RenderResponsePlot(DesignPlotOptions(options.kernel), curves);
  if (!document.ok()) return Outcome::UsageFailure("--rate: " + document.error);
  return WriteDocument(options.plot, {options.output}, document.svg);
}

}  // namespace

Outcome RunDesignCommand(const DesignCommandOptions& options, std::string& report,
                         std::vector<std::string>& warnings) {
  KernelWriting how{SignalFormat::kText, options.digits, options.lineFeedOnly, options.kernel.rate};
  if (Outcome o = ChooseKernelFormat(options.output, options.outFormat, how.format); !o.ok) {
    return o;
  }
  // An audio file says its sampling rate; a kernel has one only when its
  // frequencies were given in Hz.
  if (Outcome o = CheckKernelRate(how); !o.ok) return o;
  SingleOutput output(options.output);
  if (Outcome o = output.Prepare(); !o.ok) return o;
  std::vector<double> kernel;
  if (Outcome o = DesignKernelInMemory(options.kernel, kernel, options.report ? &report : nullptr,
                                       output.Name(), &warnings);
      !o.ok) {
    return o;
  }
  if (Outcome o = WriteKernel(how, output, kernel); !o.ok) return o;
  // The plot is written before the kernel takes its name, so a plot that
  // fails leaves the kernel's file as it was.
  if (!options.plot.empty()) {
    if (Outcome o = WritePlot(options, output.Name(), kernel); !o.ok) return o;
  }
  return output.Commit();
}

}  // namespace brindlevar
