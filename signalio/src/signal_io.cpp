/*
 * Sends a request to the reader or writer family of its format, and holds the sample conversion,
 * limit messages and reader defaults that the families can share. A writer request is checked
 * against the storage table before anything is opened, while a reader request is passed on
 * directly.
 */
#include <sys/stat.h>

#include <cmath>

#include "report/message_text.h"
#include "signal_parts.h"
#include "signalio/signal_limits.h"
#include "signalio/signal_reader.h"
#include "signalio/signal_writer.h"

namespace brindlevar {

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// With 16 bits the scale is 32768: 0.5 becomes 16384 and returns 1073741824, while 1.0 rounds to
// 32768, is clipped to 32767 and counted. -1.0 fits exactly and is not counted.
int ToPcm(double value, int bits, std::uint64_t& clipped) {
  const double scale = std::ldexp(1.0, bits - 1);
  double level = std::nearbyint(value * scale);
  if (level > scale - 1) {
    level = scale - 1;
    ++clipped;
  } else if (level < -scale) {
    level = -scale;
    ++clipped;
  }
  // Multiplying in 64 bits places negative levels without shifting them, and the product always
  // fits 32 bits: -32768 * 65536 is the lowest int.
  return static_cast<int>(static_cast<std::int64_t>(level) * (std::int64_t{1} << (32 - bits)));
}

std::string TooManyChannels(const std::string& counted) {
  return counted + ": the tool reads at most " + std::to_string(kMaxChannels) + " channels";
}

std::string RateProblem(double rate) {
  const std::string given = "sampling rate " + FormatForMessage(rate) + " Hz";
  // Written as a negated range so that a NaN rate, which fails both comparisons, is refused here
  // too.
  if (!(rate >= kMinRate && rate <= kMaxRate)) {
    return given + " is outside " + FormatForMessage(kMinRate) + " to " +
           std::to_string(static_cast<long>(kMaxRate)) + " Hz";
  }
  if (std::nearbyint(rate) != rate) return given + " is not a whole number of Hz";
  return "";
}

// The default for readers that do not override it; frame is ignored and the call always fails.
Outcome SignalReader::Seek(std::uint64_t frame) {
  static_cast<void>(frame);
  return Outcome::Failure(name_ + ": cannot go to a frame: it is not a binary file");
}

std::string SignalReader::Place(std::uint64_t place) const {
  return (IsBinary(info_.format) ? "frame " : "line ") + std::to_string(place);
}

Outcome OpenSignalReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader) {
  switch (request.format) {
    case SignalFormat::kText:
      return OpenTextReader(request, reader);
    case SignalFormat::kCsv:
      return OpenCsvReader(request, reader);
    case SignalFormat::kNpy:
    case SignalFormat::kF32:
    case SignalFormat::kF64:
      return OpenRawReader(request, reader);
    // The audio formats, such as wav and ogg, share one reader.
    default:
      return OpenAudioReader(request, reader);
  }
}

Outcome OpenSignalWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer) {
  if (!Stores(request.format, request.type)) {
    return Outcome::UsageFailure(request.name + ": " + FormatName(request.format) + " stores no " +
                                 SampleTypeName(request.type) + " samples");
  }
  switch (request.format) {
    case SignalFormat::kText:
      return OpenTextWriter(request, writer);
    case SignalFormat::kCsv:
      return OpenCsvWriter(request, writer);
    case SignalFormat::kNpy:
    case SignalFormat::kF32:
    case SignalFormat::kF64:
      return OpenRawWriter(request, writer);
    default:
      return OpenAudioWriter(request, writer);
  }
}

}  // namespace brindlevar
