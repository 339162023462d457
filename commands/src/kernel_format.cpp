/*
 * Settles which format a kernel is written in, lists the formats allowed, and reads a kernel file
 * back into memory. Writing and reading treat names differently: the writing side takes only
 * formats that keep the taps and refuses an extension it does not know, while the reading side
 * falls back to text. Text files go to the kernel file parser, the others through a signal reader
 * block by block.
 */
#include "commands/kernel_format.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>

#include "signalio/signal_reader.h"
#include "stream/convolution_method.h"
#include "stream/kernel_file.h"

namespace brindlevar {
namespace {

// The formats that hold every tap as it is (f32 and 32-bit float audio
// round it to a float, which is what the user named), in the order help
// lists them.
constexpr SignalFormat kKernelFormats[] = {
    SignalFormat::kText, SignalFormat::kCsv, SignalFormat::kNpy, SignalFormat::kF32,
    SignalFormat::kF64,  SignalFormat::kWav, SignalFormat::kAiff};

Outcome RefuseFormat(const std::string& where, SignalFormat format) {
  const std::string why =
      format == SignalFormat::kFlac
          ? "flac stores integers only, which would round the taps"
          : std::string(FormatName(format)) + " is lossy and would change the taps";
  return Outcome::UsageFailure(where + ": " + why + "; a kernel is written in " +
                               KernelFormatList(", "));
}

}  // namespace

std::string KernelFormatList(const char* separator) {
  std::string list;
  for (const SignalFormat format : kKernelFormats) {
    if (!list.empty()) list += separator;
    list += FormatName(format);
  }
  return list;
}

// Binary formats other than f32 ask for doubles, wav and aiff included; text and CSV are written
// as digits.
SampleType KernelSampleType(SignalFormat format) {
  if (!IsBinary(format)) return SampleType::kText;
  return format == SignalFormat::kF32 ? SampleType::kFloat : SampleType::kDouble;
}

// An explicit --out-format wins over the output's name. The format is set only on success.
Outcome ChooseKernelFormat(const std::string& output, const std::string& outFormat,
                           SignalFormat& format) {
  std::string where = "--out-format " + outFormat;
  std::optional<SignalFormat> named = FormatNamed(outFormat);
  if (outFormat.empty()) {
    where = output;
    const std::string_view extension = ExtensionOf(output);
    named = FormatOfPath(output);
    std::string lower(extension);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool textExtension =
        std::any_of(std::begin(kTextKernelExtensions), std::end(kTextKernelExtensions),
                    [&lower](const char* text) { return lower == text; });
    // With no format in the name, standard output, a name without an extension and the text
    // extensions mean text. A name such as taps.xyz is refused instead, so a mistyped extension
    // does not silently become a text file.
    if (!named && (output == "-" || extension.empty() || textExtension)) {
      named = SignalFormat::kText;
    }
    if (!named) {
      std::string extensions;
      for (const SignalFormat kernelFormat : kKernelFormats) {
        extensions += std::string(extensions.empty() ? "." : ", .") +
                      (kernelFormat == SignalFormat::kText ? "txt" : FormatName(kernelFormat));
      }
      return Outcome::UsageFailure(output + ": ." + std::string(extension) +
                                   " names no kernel format; end the name in " + extensions +
                                   " or give --out-format FMT");
    }
  }
  // Only an explicit --out-format can still be unresolved here, since the branch above either
  // names a format or returns.
  if (!named) return Outcome::UsageFailure(where + " is not a format: " + KernelFormatList(", "));
  if (std::find(std::begin(kKernelFormats), std::end(kKernelFormats), *named) ==
      std::end(kKernelFormats)) {
    return RefuseFormat(where, *named);
  }
  format = *named;
  return Outcome::Success();
}

Outcome ReadKernel(const std::string& path, std::vector<double>& kernel) {
  // An unknown extension is read as text, so taps.xyz still loads if it holds coefficients.
  const SignalFormat format = FormatOfPath(path).value_or(SignalFormat::kText);
  if (format == SignalFormat::kText) {
    return ReadKernelFile(KnownFile::Plain(path), "coefficient", std::nullopt, kernel);
  }
  std::unique_ptr<SignalReader> reader;
  if (Outcome o = OpenSignalReader({path, format, 1, false}, reader); !o.ok) return o;
  const std::size_t channels = reader->Info().channels;
  if (channels != 1) {
    return Outcome::Failure(reader->Name() + ": has " + std::to_string(channels) +
                            (format == SignalFormat::kCsv ? " columns" : " channels") +
                            "; a kernel file holds one");
  }
  kernel.clear();
  SignalBlock block;
  // A kernel of length M has M + 1 taps, so the longest allowed holds one more than
  // kMaxKernelLength.
  const std::size_t most = std::size_t{kMaxKernelLength} + 1;
  for (;;) {
    if (Outcome o = reader->Read(block, most); !o.ok) return o;
    if (block.Frames() == 0) break;
    kernel.insert(kernel.end(), block.values.begin(), block.values.end());
    // Checked after each block, so an endless or oversized input is refused without being read to
    // its end. Exactly `most` taps still pass.
    if (kernel.size() > most) {
      return Outcome::Failure(reader->Name() + ": more than the " + std::to_string(most) +
                              " coefficients of the longest kernel");
    }
  }
  if (kernel.empty()) return Outcome::Failure(reader->Name() + ": holds no coefficient");
  return Outcome::Success();
}

}  // namespace brindlevar
