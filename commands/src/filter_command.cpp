// `filter`: one signal through one kernel, every channel or one column, in
// any of the signal formats, file or pipe to file or pipe.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "channel_filters.h"
#include "commands/commands.h"
#include "commands/kernel_format.h"
#include "commands/kernel_source.h"
#include "commands/single_output.h"
#include "filter_plan.h"
#include "kernel_documents.h"
#include "kernel_writing.h"
#include "requirements/design_report.h"
#include "response/frequency_response.h"
#include "response/response_plot.h"
#include "stream/progress_line.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

// Frames per block: a text input keeps the blocks it always had; binary
// samples cost so little to read that larger blocks pay for the threads'
// meeting once per block.
constexpr std::size_t kTextBlock = 4096;
constexpr std::size_t kBinaryBlock = 16384;

// With `auto` and a binary output, the longest kernel convolved directly:
// the FFT path's error is far below a binary sample's resolution, so only
// speed decides. bench/fft_bench.cpp, BM_Direct vs BM_Fft, on the 2-core
// development machine: 4.6 against 4.7 ns per sample at M = 63, 8.8 against
// 4.6 at M = 127. A text output keeps FilterEngine's own switch, so that
// six-digit texts keep their bytes.
constexpr std::uint32_t kBinaryAutoDirectMaxLength = 63;

ConvolutionMethod MethodFor(ConvolutionMethod method, SignalFormat output, std::uint32_t length) {
  if (method != ConvolutionMethod::kAuto || !IsBinary(output)) return method;
  return length > kBinaryAutoDirectMaxLength ? ConvolutionMethod::kFft : ConvolutionMethod::kDirect;
}

// inputRate: the input's own sampling rate, for frequencies with a unit.
// A kernel designed for default requirements says what they came to.
// `request`: what a designed kernel was designed for; `report`, when
// given, what a designed kernel achieves.
Outcome LoadKernel(const FilterCommandOptions& options, double inputRate,
                   std::vector<double>& kernel, KernelRequest& request,
                   std::vector<std::string>& warnings, std::string* report) {
  if (!options.kernelFile.empty()) {
    return ReadKernel(options.kernelFile, kernel);
  }
  request = options.kernel;
  if (options.kernelAwaitingRate) {
    if (Outcome o = CheckKernel(*options.kernelAwaitingRate, inputRate, request); !o.ok) return o;
  }
  // An aligned output keeps in step with its input only when the delay is
  // whole samples; where the length is the design's to choose, it is.
  request.wholeSampleDelay = options.align;
  request.searchProgress = options.progress;
  if (Outcome o = DesignKernelInMemory(request, kernel, report, "the kernel", &warnings); !o.ok) {
    return o;
  }
  if (std::string note = DefaultRequirementsNote(request, kernel.size()); !note.empty()) {
    warnings.push_back(std::move(note));
  }
  return Outcome::Success();
}

// The threads that share the channels: --jobs, else the processors this
// process may run on.
unsigned Threads(const FilterCommandOptions& options) {
  if (options.jobs > 0) return options.jobs;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

// The progress line's forms, widest first: the share of the frames when
// their number is known, else how many have been filtered.
std::vector<std::string> ProgressForms(std::uint64_t done, std::optional<std::uint64_t> total) {
  if (total && *total > 0) {
    const std::string percent =
        std::to_string(std::min<std::uint64_t>(done * 100 / *total, 99)) + "%";
    return {"brindlevar: filtering " + percent, "filtering " + percent, percent};
  }
  const std::string samples = std::to_string(done);
  return {"brindlevar: filtering, " + samples + " samples so far",
          "brindlevar: filtering " + samples + " samples", samples + " samples", samples};
}

// A filtered value beyond the largest double: "inf" is no number the tool
// reads back, in text or in any other format.
Outcome CheckFiniteFrames(const SignalBlock& block, const ChannelLayout& layout,
                          const SignalReader& reader, const std::string& outputName) {
  for (std::size_t i = 0; i < block.values.size(); ++i) {
    const std::size_t channel = i % block.channels;
    if (!layout.outputs[channel] || std::isfinite(block.values[i])) continue;
    const std::uint64_t place = block.places[i / block.channels];
    const std::string where =
        place == 0 ? "the end of " + reader.Name() : reader.Name() + " " + reader.Place(place);
    return Outcome::Failure(outputName + ": the filtered value at " + where +
                            " overflows (beyond the largest double); scale the input down");
  }
  return Outcome::Success();
}

// Frames read at a time.
std::size_t BlockFrames(const FilterCommandOptions& options, const SignalReader& reader) {
  if (options.lineFlush) return 1;
  return IsBinary(reader.Info().format) ? kBinaryBlock : kTextBlock;
}

// An input whose length is not known before it is read (CSV, text without
// a count, a pipe) is read up to two blocks ahead: when it ends there, its
// length is known after all, and the filters can keep a signal shorter than
// the kernel whole. Not with --line-flush, whose every frame must go out as
// soon as it comes in.
Outcome ReadAhead(const FilterCommandOptions& options, SignalReader& reader,
                  std::deque<SignalBlock>& ahead, std::optional<std::uint64_t>& frames) {
  if (options.lineFlush) return Outcome::Success();
  std::uint64_t read = 0;
  for (int i = 0; i < 2; ++i) {
    SignalBlock block;
    if (Outcome o = reader.Read(block, BlockFrames(options, reader)); !o.ok) return o;
    if (block.Frames() == 0) {
      frames = read;
      return Outcome::Success();
    }
    read += block.Frames();
    ahead.push_back(std::move(block));
  }
  return Outcome::Success();
}

struct Run {
  const FilterCommandOptions& options;
  const FilterPlan& plan;
  SignalReader& reader;
  std::deque<SignalBlock>& ahead;  // read already, to go through first
  ChannelFilters& filters;
  SignalWriter& writer;
  bool progressShown;
};

// Streams the frames through the filters into the writer, then the tail.
Outcome Stream(const Run& run) {
  ProgressDisplay progress(run.progressShown);
  const std::size_t blockSize = BlockFrames(run.options, run.reader);
  const std::optional<std::uint64_t> total =
      run.plan.readEnd ? std::optional<std::uint64_t>(*run.plan.readEnd - run.plan.start)
                       : std::nullopt;
  SignalBlock in;
  SignalBlock out;
  std::uint64_t read = 0;
  auto write = [&]() -> Outcome {
    if (Outcome o = CheckFiniteFrames(out, run.plan.layout, run.reader, run.plan.output.name);
        !o.ok) {
      return o;
    }
    return out.Frames() == 0 ? Outcome::Success() : run.writer.Write(out);
  };
  for (;;) {
    std::size_t want = blockSize;
    // A range stops where its outputs do; a whole input is read to its end,
    // where a text input is checked for values after its last sample.
    if (run.options.rangeFirst) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *total - read));
    }
    if (want == 0) break;
    if (!run.ahead.empty()) {
      in = std::move(run.ahead.front());
      run.ahead.pop_front();
    } else if (Outcome o = run.reader.Read(in, want); !o.ok) {
      return o;
    }
    if (in.Frames() == 0) break;
    read += in.Frames();
    run.filters.Process(in, out);
    if (Outcome o = write(); !o.ok) return o;
    if (progress.Due()) progress.Draw(ProgressForms(read, total));
  }
  progress.Erase();
  // The convolution of no samples at all is empty, tail included; aligned
  // outputs stop with the input's last frame.
  if (run.plan.start + read == 0) run.filters.SetEnd(0);
  if (!run.plan.end && run.options.align) run.filters.SetEnd(run.plan.first + read);
  while (run.filters.Finish(out)) {
    if (Outcome o = write(); !o.ok) return o;
  }
  return Outcome::Success();
}

// --align removes M/2 rounded down: for an odd M, what remains of the
// delay, said by what the kernel is.
std::string HalfSampleWarning(const std::string& what, const std::string& kernelName,
                              const std::vector<double>& kernel) {
  const std::size_t m = kernel.size() - 1;
  const std::string taps = kernelName + " has " + std::to_string(kernel.size()) +
                           " taps (M = " + std::to_string(m) + ")";
  const std::string removed = std::to_string(m / 2);
  if (KernelGroupDelay(kernel, 0.0).linearPhase) {
    return what + ": " + taps + ", a delay of " + removed + ".5 samples: " + removed +
           " are removed and half a sample remains (an odd number of taps aligns exactly)";
  }
  return what + ": " + taps +
         " and is not symmetric, so its delay depends on the frequency: " + removed +
         " samples are removed (M/2 rounded down)";
}

// The advice names a wider type the output format stores, and only one
// wider than the type that clipped.
std::string ClippingWarning(const FilterPlan& plan, std::uint64_t clipped) {
  const SampleType type = plan.output.type;
  const char* wider = nullptr;
  if (type != SampleType::kFloat && Stores(plan.output.format, SampleType::kFloat)) {
    wider = "float";
  } else if (Stores(plan.output.format, SampleType::kDouble)) {
    wider = "double";
  }
  const std::string name = plan.output.name;
  return name + ": " + std::to_string(clipped) + (clipped == 1 ? " sample was" : " samples were") +
         (type == SampleType::kFloat ? " beyond the largest float" : " beyond full scale") +
         " and clipped (" + SampleTypeName(type) + "); scale the input down" +
         (wider != nullptr ? std::string(" or write --out-type ") + wider : std::string());
}

// Opens the input and has the kernel ready: a kernel file, or a kernel that
// needs no rate from the input, before the input is opened, as it always
// was; one whose frequencies need the input's rate, after.
Outcome OpenInputAndKernel(const FilterCommandOptions& options, const SignalFormats& formats,
                           std::unique_ptr<SignalReader>& reader, std::vector<double>& kernel,
                           KernelRequest& designed, std::vector<std::string>& warnings,
                           std::string* report) {
  if (!options.kernelAwaitingRate) {
    if (Outcome o = LoadKernel(options, 0.0, kernel, designed, warnings, report); !o.ok) return o;
  }
  const InputRequest request{options.input, formats.input,
                             std::max<std::size_t>(options.channels, 1), !options.noCount};
  if (Outcome o = OpenSignalReader(request, reader); !o.ok) return o;
  if (!options.kernelAwaitingRate) return Outcome::Success();
  return LoadKernel(options, reader->Info().rate, kernel, designed, warnings, report);
}

// Writes the output through its temporary (or into the stream) and counts
// what was clipped.
Outcome WriteOutput(const FilterCommandOptions& options, FilterPlan& plan, SignalReader& reader,
                    std::deque<SignalBlock>& ahead, ChannelFilters& filters, SingleOutput& output,
                    std::uint64_t& clipped) {
  int fd = -1;
  if (Outcome o = output.OpenForWriting(NeedsSeekableOutput(plan.output.format), fd); !o.ok) {
    return o;
  }
  plan.output.fd = fd;
  std::unique_ptr<SignalWriter> writer;
  Outcome outcome = OpenSignalWriter(plan.output, writer);
  if (outcome.ok) {
    // A progress line on a terminal that also shows the output would break
    // the output's lines.
    const bool progressShown =
        options.progress && !(output.IsStream() && isatty(output.StreamDescriptor()) == 1);
    outcome = Stream({options, plan, reader, ahead, filters, *writer, progressShown});
    if (outcome.ok) outcome = writer->Finish();
    clipped = writer->Clipped();
  }
  writer.reset();
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(output.Name(), FileOperation::kWrite, errno));
  }
  return outcome;
}

// Whether two outputs would land in one file: the same name spelt
// otherwise ("./y.txt"), or two names of one existing file. Standard
// output is only ever "-".
bool SameOutput(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal()) {
    return true;
  }
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// --save-kernel and --plot, before anything is read: each names a file of
// its own, neither the output nor one the command reads.
Outcome RefuseExplanationTargets(const FilterCommandOptions& options) {
  const std::vector<std::pair<const char*, const std::string*>> targets = {
      {"--save-kernel", &options.saveKernel}, {"--plot", &options.plot}};
  std::vector<std::string> inputs = {options.input};
  if (!options.kernelFile.empty()) inputs.push_back(options.kernelFile);
  for (const auto& [name, target] : targets) {
    if (target->empty()) continue;
    if (SameOutput(*target, options.output)) {
      return Outcome::UsageFailure(std::string(name) + " and --output name the same file");
    }
    if (Outcome o = SingleOutput(*target).RefuseInputs(inputs); !o.ok) return o;
  }
  if (!options.saveKernel.empty() && !options.plot.empty() &&
      SameOutput(options.saveKernel, options.plot)) {
    return Outcome::UsageFailure("--save-kernel and --plot name the same file");
  }
  if (options.saveKernel.empty()) return Outcome::Success();
  SignalFormat format = SignalFormat::kText;
  return ChooseKernelFormat(options.saveKernel, "", format);
}

// The kernel used, written under its temporary name: it takes its own
// name with the output's. rate: the kernel's, else the input's.
Outcome SaveKernel(const FilterCommandOptions& options, double rate, SingleOutput& saved,
                   const std::vector<double>& kernel) {
  KernelWriting how{SignalFormat::kText, options.digits, options.lineFeedOnly, rate};
  if (Outcome o = ChooseKernelFormat(options.saveKernel, "", how.format); !o.ok) return o;
  if (Outcome o = CheckKernelRate(how); !o.ok) return o;
  if (Outcome o = saved.Prepare(); !o.ok) return o;
  return WriteKernel(how, saved, kernel);
}

// The plot of the kernel used: as `design --plot` draws it for a kernel
// designed here, as `plot` draws a kernel file otherwise.
PlotDocument KernelPlot(const FilterCommandOptions& options, const KernelRequest& request,
                        double rate, const std::string& kernelName,
                        const std::vector<double>& kernel) {
  PlotOptions plot;
  if (options.kernelFile.empty()) {
    plot = DesignPlotOptions(request);
  } else if (rate > 0.0) {
    plot.sampleRate = rate;
  }
  const ResponseCurve curves[] = {ComputeResponseCurve(kernelName, kernel)};
  return RenderResponsePlot(plot, curves);
}

}  // namespace

Outcome RunFilterCommand(const FilterCommandOptions& given, std::vector<std::string>& warnings,
                         std::string* report) {
  FilterCommandOptions options = given;
  options.align = AlignsOutput(given);
  // Before anything is read: an output appended to its own input through a
  // redirection would grow it without end.
  SingleOutput output(options.output);
  if (Outcome o = output.RefuseInputs({options.input, options.kernelFile}); !o.ok) return o;
  if (Outcome o = RefuseExplanationTargets(options); !o.ok) return o;
  SignalFormats formats;
  if (Outcome o = ChooseFormats(options, formats); !o.ok) return o;
  std::unique_ptr<SignalReader> reader;
  std::vector<double> kernel;
  KernelRequest request;
  std::string* designReport = options.report ? report : nullptr;
  if (Outcome o =
          OpenInputAndKernel(options, formats, reader, kernel, request, warnings, designReport);
      !o.ok) {
    return o;
  }
  const auto length = static_cast<std::uint32_t>(kernel.size() - 1);
  const std::string kernelName =
      options.kernelFile.empty() ? "the designed kernel" : options.kernelFile;
  // A designed kernel's frequencies are in the rate it was designed with;
  // a kernel file has none of its own, and the input's is the one it runs at.
  const double kernelRate =
      options.kernelFile.empty() && request.rate > 0.0 ? request.rate : reader->Info().rate;
  if (designReport != nullptr && !options.kernelFile.empty()) {
    *designReport = KernelFileReportText(kernel, options.kernelFile, kernelRate);
  }
  SingleOutput saved(options.saveKernel);
  if (!options.saveKernel.empty()) {
    if (Outcome o = SaveKernel(options, kernelRate, saved, kernel); !o.ok) return o;
  }
  std::optional<PlotDocument> plot;
  if (!options.plot.empty()) {
    plot = KernelPlot(options, request, kernelRate, kernelName, kernel);
    if (!plot->ok()) return Outcome::UsageFailure("--rate: " + plot->error);
  }
  if (options.align && length % 2 != 0) {
    const std::string what = given.align ? "--align" : "the aligned audio output";
    warnings.push_back(HalfSampleWarning(what, kernelName, kernel));
  }
  FilterPlan plan;
  if (Outcome o = PlanFilter(options, formats, *reader, length, plan); !o.ok) return o;
  if (plan.start > 0) {
    if (Outcome o = reader->Seek(plan.start); !o.ok) return o;
  }
  std::deque<SignalBlock> ahead;
  std::optional<std::uint64_t> readEnd = plan.readEnd;
  std::optional<std::uint64_t> end = plan.end;
  if (!readEnd) {
    // Only a whole input has no known end, so it starts at frame 0.
    if (Outcome o = ReadAhead(options, *reader, ahead, readEnd); !o.ok) return o;
    if (readEnd && !end) end = WholeInputEnd(options, *readEnd, length);
  }
  ChannelFilters filters;
  if (Outcome o =
          filters.Reset(MethodFor(options.method, formats.output, length),
                        options.method == ConvolutionMethod::kAuto, kernel, kernelName, plan.layout,
                        plan.start, readEnd, plan.first, end, Threads(options));
      !o.ok) {
    return o;
  }
  kernel = {};
  if (Outcome o = output.Prepare(); !o.ok) return o;
  std::uint64_t clipped = 0;
  if (Outcome o = WriteOutput(options, plan, *reader, ahead, filters, output, clipped); !o.ok) {
    return o;
  }
  if (clipped > 0) warnings.push_back(ClippingWarning(plan, clipped));
  // The output takes its name last, so that a kernel or plot that cannot be
  // written leaves the output's file as it was.
  if (plot) {
    if (Outcome o = WriteDocument(options.plot, {}, plot->svg); !o.ok) return o;
  }
  if (!options.saveKernel.empty()) {
    if (Outcome o = saved.Commit(); !o.ok) return o;
  }
  return output.Commit();
}

}  // namespace brindlevar
