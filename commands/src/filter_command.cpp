// `filter`: one wave through one kernel, file or pipe to file or pipe.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "commands/commands.h"
#include "commands/single_output.h"
#include "report/read_messages.h"
#include "stream/filter_engine.h"
#include "stream/kernel_file.h"
#include "stream/progress_line.h"
#include "stream/sample_source.h"
#include "textio/file_failure.h"
#include "textio/text_value_writer.h"

namespace brindlevar {
namespace {

constexpr std::size_t kSampleBlock = 4096;

Outcome LoadKernel(const FilterCommandOptions& options, std::vector<double>& kernel) {
  if (!options.kernelFile.empty()) {
    return ReadKernelFile(KnownFile::Plain(options.kernelFile), "coefficient", std::nullopt,
                          kernel);
  }
  KernelRequest request = options.kernel;
  if (options.kernelAwaitingRate) {
    // A text wave carries no sampling rate.
    if (Outcome o = CheckKernel(*options.kernelAwaitingRate, 0.0, request); !o.ok) return o;
  }
  return DesignKernelFile(request, [&](const std::string& path) {
    return ReadKernelFile({path, "the designed kernel", std::nullopt}, "coefficient", std::nullopt,
                          kernel);
  });
}

// What goes into the output: all N+M+1 values of the full convolution, or
// with --align the N+1 values y[H] .. y[H+N] (H = M/2), which line up with
// the input.
class OutputShape {
 public:
  OutputShape(bool align, std::uint32_t length) : skip_(align ? length / 2 : 0), align_(align) {}
  // Drops from `values` what comes before the first value written; with
  // align, `samples` (all read so far, known at the end) caps what follows.
  void Trim(FilteredValues& out, std::uint64_t samples, bool atEnd) {
    std::size_t from = 0;
    while (skip_ > 0 && from < out.values.size()) {
      --skip_;
      ++from;
    }
    std::size_t to = out.values.size();
    if (align_ && atEnd)
      to = from + static_cast<std::size_t>(std::min<std::uint64_t>(to - from, samples - written_));
    const auto first = static_cast<std::ptrdiff_t>(from);
    const auto last = static_cast<std::ptrdiff_t>(to);
    out.values.assign(out.values.begin() + first, out.values.begin() + last);
    out.lines.assign(out.lines.begin() + first, out.lines.begin() + last);
    written_ += out.values.size();
  }

 private:
  std::uint64_t skip_;
  bool align_;
  std::uint64_t written_ = 0;
};

// Opens the input and reads its count line, unless it has none.
Outcome OpenInput(const FilterCommandOptions& options, const std::string& inputName,
                  TextValueReader& reader, std::optional<std::uint32_t>& count) {
  if (options.input == "-") {
    reader.OpenDescriptor(STDIN_FILENO);
  } else {
    reader.Open(options.input.c_str());
  }
  if (!reader.IsOpen()) return Outcome::Failure(OpenFailureMessage(inputName, reader));
  if (options.noCount) return Outcome::Success();
  std::uint32_t n = 0;
  reader.ReadLineAsUnsigned(n);
  const ReadStatus status = reader.LastStatus();
  if (status != ReadStatus::kOk) {
    std::string message = ReadFailureMessage(inputName, reader, "sample count", "N on line 1");
    // A first line that is no whole number is most often a first sample.
    if (status == ReadStatus::kNotANumber || status == ReadStatus::kNotAnInteger ||
        status == ReadStatus::kTrailingText) {
      message += "; if the input has no count line, use --no-count";
    }
    return Outcome::Failure(message);
  }
  count = n;
  return Outcome::Success();
}

// Opens the writer on the output stream or on the output's temporary, in
// the format the options ask for.
Outcome OpenOutput(const FilterCommandOptions& options, const SingleOutput& output,
                   TextValueWriter& writer) {
  if (output.IsStream()) {
    writer.OpenDescriptor(output.StreamDescriptor());
  } else if (const auto identity = output.Identity()) {
    writer.Open(output.TempPath().c_str(), *identity);
  }
  if (!writer.IsOpen()) {
    return Outcome::Failure(
        FileFailure(output.Name(), FileOperation::kCreate, writer.ErrorNumber()));
  }
  writer.SetBuffered(!options.lineFlush);
  writer.SetSignificantDigits(options.digits);
  writer.SetLineFeedOnly(options.lineFeedOnly);
  return Outcome::Success();
}

Outcome WriteFailure(const std::string& name, const TextValueWriter& writer) {
  return Outcome::Failure(FileFailure(name, FileOperation::kWrite, writer.ErrorNumber()));
}

// Streams every sample through the engine into the writer, then the tail.
// The progress line's forms, widest first: the share of the samples when
// the count line gives their number, else how many have been filtered.
std::vector<std::string> ProgressForms(std::uint64_t done, std::optional<std::uint32_t> count) {
  if (count) {
    const std::uint64_t total = std::uint64_t{*count} + 1;
    const std::string percent =
        std::to_string(std::min<std::uint64_t>(done * 100 / total, 99)) + "%";
    return {"brindlevar: filtering " + percent, "filtering " + percent, percent};
  }
  const std::string samples = std::to_string(done);
  return {"brindlevar: filtering, " + samples + " samples so far",
          "brindlevar: filtering " + samples + " samples", samples + " samples", samples};
}

Outcome Stream(const FilterCommandOptions& options, FilterEngine& engine, std::uint32_t length,
               SampleSource& source, std::optional<std::uint32_t> count,
               const std::string& inputName, const std::string& outputName, TextValueWriter& writer,
               bool progressShown) {
  // A progress line on a terminal that also shows the output would break
  // the output's lines.
  ProgressDisplay progress(progressShown);
  OutputShape shape(options.align, length);
  SampleBlock block;
  FilteredValues ready;
  auto write = [&](bool atEnd) -> Outcome {
    shape.Trim(ready, source.Delivered(), atEnd);
    if (Outcome o = CheckFinite(ready, outputName, inputName); !o.ok) return o;
    for (const double value : ready.values) writer.WriteDouble(value);
    return writer.Failed() ? WriteFailure(outputName, writer) : Outcome::Success();
  };
  const std::size_t blockSize = options.lineFlush ? 1 : kSampleBlock;
  for (;;) {
    if (Outcome o = source.Read(block, blockSize); !o.ok) return o;
    if (block.samples.empty()) break;
    engine.Process(block, ready);
    if (Outcome o = write(false); !o.ok) return o;
    if (progress.Due()) progress.Draw(ProgressForms(source.Delivered(), count));
  }
  progress.Erase();
  engine.Finish(ready);
  // The convolution of no samples at all is empty, tail included.
  if (source.Delivered() == 0) ready.Clear();
  return write(true);
}

}  // namespace

Outcome RunFilterCommand(const FilterCommandOptions& options) {
  std::vector<double> kernel;
  if (Outcome o = LoadKernel(options, kernel); !o.ok) return o;
  const auto length = static_cast<std::uint32_t>(kernel.size() - 1);
  const std::string kernelName =
      options.kernelFile.empty() ? "the designed kernel" : options.kernelFile;
  FilterEngine engine;
  if (Outcome o = engine.Reset(options.method, std::move(kernel), kernelName); !o.ok) return o;

  const std::string inputName = options.input == "-" ? "standard input" : options.input;
  TextValueReader reader;
  std::optional<std::uint32_t> count;
  if (Outcome o = OpenInput(options, inputName, reader, count); !o.ok) return o;
  SingleOutput output(options.output);
  if (Outcome o = output.RefuseInputs({options.input, options.kernelFile}); !o.ok) return o;
  if (Outcome o = output.Prepare(); !o.ok) return o;
  TextValueWriter writer;
  if (Outcome o = OpenOutput(options, output, writer); !o.ok) return o;
  if (count) writer.WriteUnsigned(*count);

  SampleSource source(reader, inputName, count);
  const bool progressShown =
      options.progress && !(output.IsStream() && isatty(output.StreamDescriptor()) == 1);
  if (Outcome o = Stream(options, engine, length, source, count, inputName, output.Name(), writer,
                         progressShown);
      !o.ok) {
    return o;
  }
  writer.Close();
  if (writer.Failed()) return WriteFailure(output.Name(), writer);
  return output.Commit();
}

}  // namespace brindlevar
