// `design`: one kernel, by the batch run's chain in a private folder or in
// memory, written with the digits and line ends asked for.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/kernel_format.h"
#include "commands/kernel_source.h"
#include "commands/single_output.h"
#include "design/filter_id.h"
#include "files/private_folder.h"
#include "kernel_documents.h"
#include "requirements/filter_requirements.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "signalio/signal_writer.h"
#include "textio/file_failure.h"
#include "textio/text_value_writer.h"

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

namespace {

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

Outcome WritePlot(const DesignCommandOptions& options, const std::string& kernelName,
                  const std::vector<double>& kernel) {
  const ResponseCurve curves[] = {ComputeResponseCurve(kernelName, kernel)};
  const PlotDocument document = RenderResponsePlot(DesignPlotOptions(options.kernel), curves);
  if (!document.ok()) return Outcome::UsageFailure("--rate: " + document.error);
  return WriteDocument(options.plot, {options.output}, document.svg);
}

// The kernel as the tool's own text, with the digits and line ends asked for.
Outcome WriteKernelText(const DesignCommandOptions& options, const SingleOutput& output,
                        const std::vector<double>& kernel) {
  TextValueWriter writer;
  if (output.IsStream()) {
    writer.OpenDescriptor(output.StreamDescriptor());
  } else if (const auto identity = output.Identity()) {
    writer.Open(output.TempPath().c_str(), *identity);
  }
  if (!writer.IsOpen()) {
    return Outcome::Failure(
        FileFailure(output.Name(), FileOperation::kCreate, writer.ErrorNumber()));
  }
  writer.SetBuffered(true);
  writer.SetSignificantDigits(options.digits);
  writer.SetLineFeedOnly(options.lineFeedOnly);
  for (const double coefficient : kernel) writer.WriteDouble(coefficient);
  writer.Close();
  if (writer.Failed()) {
    return Outcome::Failure(
        FileFailure(output.Name(), FileOperation::kWrite, writer.ErrorNumber()));
  }
  return Outcome::Success();
}

// The kernel as a one-channel signal of `format`.
Outcome WriteKernelSignal(const DesignCommandOptions& options, SignalFormat format,
                          SingleOutput& output, const std::vector<double>& kernel) {
  int fd = -1;
  if (Outcome o = output.OpenForWriting(NeedsSeekableOutput(format), fd); !o.ok) return o;
  OutputRequest request;
  request.fd = fd;
  request.name = output.Name();
  request.format = format;
  request.type = KernelSampleType(format);
  request.rate = options.kernel.rate;
  request.frames = kernel.size();
  request.digits = options.digits;
  request.lineFeedOnly = options.lineFeedOnly;
  std::unique_ptr<SignalWriter> writer;
  Outcome outcome = OpenSignalWriter(request, writer);
  if (outcome.ok) {
    SignalBlock block;
    block.values = kernel;
    for (std::size_t k = 0; k < kernel.size(); ++k) block.places.push_back(k + 1);
    outcome = writer->Write(block);
    if (outcome.ok) outcome = writer->Finish();
  }
  writer.reset();
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(output.Name(), FileOperation::kWrite, errno));
  }
  return outcome;
}

}  // namespace

Outcome RunDesignCommand(const DesignCommandOptions& options, std::string& report,
                         std::vector<std::string>& warnings) {
  SignalFormat format = SignalFormat::kText;
  if (Outcome o = ChooseKernelFormat(options.output, options.outFormat, format); !o.ok) return o;
  // An audio file says its sampling rate; a kernel has one only when its
  // frequencies were given in Hz.
  if (IsAudio(format) && options.kernel.rate <= 0.0) {
    return Outcome::UsageFailure(std::string("a ") + FormatName(format) +
                                 " kernel needs --rate HZ: audio files carry a sampling rate");
  }
  SingleOutput output(options.output);
  if (Outcome o = output.Prepare(); !o.ok) return o;
  std::vector<double> kernel;
  if (Outcome o = DesignKernelInMemory(options.kernel, kernel, options.report ? &report : nullptr,
                                       output.Name(), &warnings);
      !o.ok) {
    return o;
  }
  const Outcome written = format == SignalFormat::kText
                              ? WriteKernelText(options, output, kernel)
                              : WriteKernelSignal(options, format, output, kernel);
  if (!written.ok) return written;
  // The plot is written before the kernel takes its name, so a plot that
  // fails leaves the kernel's file as it was.
  if (!options.plot.empty()) {
    if (Outcome o = WritePlot(options, output.Name(), kernel); !o.ok) return o;
  }
  return output.Commit();
}

}  // namespace brindlevar
