// Audio files through libsndfile: WAV, FLAC, AIFF and Ogg Vorbis.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include "report/message_text.h"
#include "signal_parts.h"
#include "signalio/signal_limits.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

struct Subtype {
  int code;
  SampleType type;
  int bits;  // integer PCM; 0 for the others
};
// Lookups take the first match. Codes are unique, but kPcm8 stands here twice, which is why
// SubtypeOf settles 8-bit samples before it searches.
constexpr Subtype kSubtypes[] = {
    {SF_FORMAT_PCM_S8, SampleType::kPcm8, 8},   {SF_FORMAT_PCM_U8, SampleType::kPcm8, 8},
    {SF_FORMAT_PCM_16, SampleType::kPcm16, 16}, {SF_FORMAT_PCM_24, SampleType::kPcm24, 24},
    {SF_FORMAT_PCM_32, SampleType::kPcm32, 32}, {SF_FORMAT_FLOAT, SampleType::kFloat, 0},
    {SF_FORMAT_DOUBLE, SampleType::kDouble, 0}, {SF_FORMAT_VORBIS, SampleType::kCompressed, 0},
};

// A code outside the table, such as A-law or ADPCM, counts as kCompressed, so such a file can
// still be read.
SampleType TypeOfSubtype(int code) {
  for (const Subtype& s : kSubtypes) {
    if (s.code == code) return s.type;
  }
  return SampleType::kCompressed;
}

// Every format but the three named ones maps to WAV, so callers must pass an audio format.
int MajorOf(SignalFormat format) {
  switch (format) {
    case SignalFormat::kFlac:
      return SF_FORMAT_FLAC;
    case SignalFormat::kAiff:
      return SF_FORMAT_AIFF;
    case SignalFormat::kOgg:
      return SF_FORMAT_OGG;
    default:
      return SF_FORMAT_WAV;
  }
}

// The subtype that stores `type` in `format` (8-bit WAV is unsigned, the
// others signed).
int SubtypeOf(SignalFormat format, SampleType type) {
  if (type == SampleType::kPcm8) {
    return format == SignalFormat::kWav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  }
  for (const Subtype& s : kSubtypes) {
    if (s.type == type) return s.code;
  }
  return SF_FORMAT_VORBIS;
}

// Zero means the samples are not integer PCM; AudioWriter::Write uses that to choose between its
// integer and floating-point paths.
int BitsOf(SampleType type) {
  for (const Subtype& s : kSubtypes) {
    if (s.type == type) return s.bits;
  }
  return 0;
}

// The sampling rate an AIFF file's COMM chunk gives, an 80-bit extended
// float. libsndfile turns a rate below 1 Hz into 1 and one beyond its
// range into 800000000, so a file's own rate is read here to be judged;
// empty when the chunk is not found among the first bytes.
std::optional<double> AiffRate(int fd) {
  unsigned char bytes[4096];
  // pread leaves the descriptor's position where it is, which matters because libsndfile already
  // has the file open on the same descriptor.
  const ssize_t got = pread(fd, bytes, sizeof bytes, 0);
  if (got < 12) return std::nullopt;
  const auto size = static_cast<std::size_t>(got);
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  };
  // The first 12 bytes are the FORM header; chunks follow, each with a 4-byte name and a 4-byte
  // big-endian length that excludes those 8 bytes. A chunk of length 5 therefore moves the
  // position by 8 + 5 + 1 = 14.
  for (std::size_t at = 12; at + 8 <= size;) {
    const std::uint32_t length = be32(at + 4);
    if (std::memcmp(bytes + at, "COMM", 4) == 0) {
      // The rate is the last 10 of the 18 bytes every COMM chunk starts with, after the channel
      // count (2), frame count (4) and sample size (2). The whole 18 must lie inside what was
      // read.
      if (at + 8 + 18 > size) return std::nullopt;
      const unsigned char* rate = bytes + at + 8 + 8;
      // The first two bytes hold the sign and a 15-bit exponent biased by 16383; the next eight
      // are a mantissa with an explicit integer bit, hence the further 63. For 44100 Hz the
      // exponent is 16398 and the mantissa 0xAC44 followed by 48 zero bits, so the mantissa is
      // scaled by 2 to the -48, giving 0xAC44 = 44100.
      const int exponent = (rate[0] & 0x7F) << 8 | rate[1];
      std::uint64_t mantissa = 0;
      for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | rate[i];
      const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
      return (rate[0] & 0x80) != 0 ? -value : value;
    }
    // Chunks are padded to an even length.
    at += 8 + std::size_t{length} + (length & 1);
  }
  return std::nullopt;
}

// Owns both the descriptor and the libsndfile handle on it. Open must succeed before Read or Seek
// is called, since they use the handle without testing it.
class AudioReader : public SignalReader {
 public:
  ~AudioReader() override {
    // The handle was opened with SF_FALSE, so sf_close leaves the descriptor open; it is closed
    // here afterwards, while libsndfile no longer needs it.
    if (file_ != nullptr) sf_close(file_);
    if (fd_ >= 0) close(fd_);
  }

  Outcome Open(const InputRequest& request) {
    name_ = InputName(request.path);
    info_.format = request.format;
    // Standard input is duplicated so that the destructor closes the copy and not the process's
    // own descriptor 0.
    fd_ =
        request.path == "-" ? dup(STDIN_FILENO) : open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Outcome::Failure(FileFailure(name_, FileOperation::kOpen, errno));
    if (Outcome o = RefusePipe(request.format); !o.ok) return o;
    file_ = sf_open_fd(fd_, SFM_READ, &sf_, SF_FALSE);
    if (file_ == nullptr) {
      return Outcome::Failure(name_ + ": not a readable " + FormatName(request.format) +
                              " file: " + sf_strerror(nullptr));
    }
    if (sf_.channels < 1) {
      return Outcome::Failure(name_ + ": its header gives " + std::to_string(sf_.channels) +
                              " channels");
    }
    if (static_cast<std::size_t>(sf_.channels) > kMaxChannels) {
      return Outcome::Failure(name_ + ": its header gives " +
                              TooManyChannels(std::to_string(sf_.channels) + " channels"));
    }
    // An AIFF rate is judged from the file itself: 0.5 Hz, which libsndfile would report as 1, is
    // refused. When the COMM chunk is not found, libsndfile's figure is judged instead.
    const double rate = request.format == SignalFormat::kAiff
                            ? AiffRate(fd_).value_or(sf_.samplerate)
                            : sf_.samplerate;
    if (std::string problem = RateProblem(rate); !problem.empty()) {
      return Outcome::Failure(name_ + ": its header's " + problem);
    }
    info_.channels = static_cast<std::size_t>(sf_.channels);
    info_.rate = sf_.samplerate;
    info_.type = TypeOfSubtype(sf_.format & SF_FORMAT_SUBMASK);
    // Both conditions are required, because the frame count below is only recorded for a seekable
    // regular file. For a pipe info_.frames stays empty, and Read then has no total to compare
    // with.
    seekable_ = sf_.seekable != 0 && IsRegularFile(fd_);
    if (seekable_ && sf_.frames == SF_COUNT_MAX) {
      // libsndfile's "unknown": an Ogg file whose last page is missing.
      return Outcome::Failure(name_ +
                              ": truncated or corrupt: libsndfile finds no end to its frames");
    }
    if (seekable_) info_.frames = static_cast<std::uint64_t>(sf_.frames);
    return CheckComplete();
  }

  bool CanSeek() const override { return seekable_; }

  Outcome Seek(std::uint64_t frame) override {
    if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
      return Outcome::Failure(name_ + ": cannot go to frame " + std::to_string(frame + 1) + ": " +
                              sf_strerror(file_));
    }
    // The position changes only after the seek succeeded, so the places and messages of the next
    // Read agree with libsndfile's own position.
    frame_ = frame;
    return Outcome::Success();
  }

  Outcome Read(SignalBlock& block, std::size_t frames) override {
    block.Clear();
    block.channels = info_.channels;
    // Sized for the full request, because libsndfile writes straight into it, then cut to the
    // frames that arrived.
    block.values.resize(frames * info_.channels);
    const sf_count_t got =
        sf_readf_double(file_, block.values.data(), static_cast<sf_count_t>(frames));
    // Tested before the count is used, so a decoding error part way through a block is reported
    // and not taken for the end of the signal.
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      return Outcome::Failure(name_ + ": frame " + std::to_string(frame_ + 1) + ": " +
                              sf_strerror(file_));
    }
    const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
    block.values.resize(n * info_.channels);
    for (std::size_t i = 0; i < block.values.size(); ++i) {
      if (!std::isfinite(block.values[i])) {
        return Outcome::Failure(
            name_ + ": frame " + std::to_string(frame_ + i / info_.channels + 1) + ", channel " +
            std::to_string(i % info_.channels + 1) + ": the sample is not a finite number");
      }
    }
    for (std::size_t f = 0; f < n; ++f) block.places.push_back(frame_ + f + 1);
    frame_ += n;
    // A short block is the normal end of a signal unless the header promised more frames. At the
    // true end frame_ equals the total, and the empty block is returned as success.
    if (n < frames && info_.frames && frame_ < *info_.frames) {
      return Outcome::Failure(name_ + ": ends after frame " + std::to_string(frame_) +
                              ", but its header gives " + std::to_string(*info_.frames) +
                              " frames");
    }
    return Outcome::Success();
  }

 private:
  // libsndfile reads FLAC and AIFF by seeking back and forth; from a pipe it
  // loses its place and then reports the file as corrupt, which it is not.
  Outcome RefusePipe(SignalFormat format) const {
    if (IsRegularFile(fd_) || (format != SignalFormat::kFlac && format != SignalFormat::kAiff)) {
      return Outcome::Success();
    }
    return Outcome::Failure(name_ + ": " + FormatName(format) +
                            " is not read from a pipe: libsndfile seeks in it; give the file's "
                            "path");
  }

  // libsndfile shortens a file whose data chunk runs past its end to the
  // frames there are, and says so only in its log; a file cut short is
  // refused instead of filtered in part.
  Outcome CheckComplete() {
    // Runs at the end of Open, once the header has been parsed and the log is filled. The buffer
    // starts zeroed, so it is a valid empty string even if nothing is written to it.
    char log[4096] = {};
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string text(log);
    for (const char* sign : {"should be", "> file length", "is > file", "Truncated"}) {
      const std::size_t at = text.find(sign);
      if (at == std::string::npos) continue;
      // Cuts out the whole log line around the match; a missing line feed on either side means the
      // first or last line. In "a\n data: 9 (should be 5)\nb" the line feed before the match is at
      // 1, so the line starts at 2 and the message quotes "data: 9 (should be 5)".
      const std::size_t start = text.rfind('\n', at);
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                     end == std::string::npos
                                         ? std::string::npos
                                         : end - (start == std::string::npos ? 0 : start + 1));
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
      return Outcome::Failure(name_ + ": truncated or corrupt: libsndfile reports '" + line + "'");
    }
    return Outcome::Success();
  }

  int fd_ = -1;
  SNDFILE* file_ = nullptr;
  SF_INFO sf_{};
  bool seekable_ = false;
  // Index from 0 of the next frame to read; places and messages add 1 to it.
  std::uint64_t frame_ = 0;
};

// Writes through a descriptor that stays the caller's. Open picks the sample path by setting bits_
// and float_, Write may then be called repeatedly, and Finish comes once at the end, as it gives
// up the handle.
class AudioWriter : public SignalWriter {
 public:
  ~AudioWriter() override {
    // Reached with an open handle only when Finish was not called, for example after a failed
    // Write; the status of this close is lost.
    if (file_ != nullptr) sf_close(file_);
  }

  Outcome Open(const OutputRequest& request) {
    name_ = request.name;
    bits_ = BitsOf(request.type);
    float_ = request.type == SampleType::kFloat;
    // Zero stands for an input without a rate, so it gets a message that names the option before
    // RateProblem could call it out of range.
    if (request.rate <= 0.0) {
      return Outcome::UsageFailure(name_ +
                                   ": an audio file needs a sampling rate, and the input "
                                   "has none; give it with --rate HZ");
    }
    if (std::string problem = RateProblem(request.rate); !problem.empty()) {
      return Outcome::UsageFailure(name_ + ": the " + problem);
    }
    if (request.format == SignalFormat::kFlac && request.rate > kMaxFlacRate) {
      return Outcome::UsageFailure(name_ + ": flac stores sampling rates up to " +
                                   std::to_string(static_cast<long>(kMaxFlacRate)) + " Hz, not " +
                                   FormatForMessage(request.rate) + " Hz");
    }
    SF_INFO info{};
    // RateProblem has already required a whole number within the range of int, so this cast loses
    // nothing.
    info.samplerate = static_cast<int>(request.rate);
    info.channels = static_cast<int>(request.channels);
    info.format = MajorOf(request.format) | SubtypeOf(request.format, request.type);
    // The combination is checked before the file is opened, so an unsupported one fails as a usage
    // error with nothing written.
    if (sf_format_check(&info) == SF_FALSE) {
      return Outcome::UsageFailure(
          name_ + ": libsndfile cannot write " + std::to_string(request.channels) +
          " channels of " + SampleTypeName(request.type) + " at " +
          std::to_string(info.samplerate) + " Hz as " + FormatName(request.format));
    }
    // libsndfile would write the header into a pipe, then fail to go back
    // to it (or, for FLAC, append its rewrite to the stream) and leave a
    // reader a file it cannot decode; nothing is written instead.
    if (NeedsSeekableOutput(request.format) && !IsRegularFile(request.fd)) {
      return Outcome::Failure(name_ + ": a " + FormatName(request.format) +
                              " file is completed in place, so it is written into a regular "
                              "file, not a stream");
    }
    file_ = sf_open_fd(request.fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
      return Outcome::Failure(name_ + ": cannot write a " + FormatName(request.format) +
                              " file here: " + sf_strerror(nullptr));
    }
    // The peak chunk of a float file holds the time it was written: the
    // same signal would give other bytes on every run.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return Outcome::Success();
  }

  Outcome Write(const SignalBlock& block) override {
    const auto frames = static_cast<sf_count_t>(block.Frames());
    sf_count_t written = 0;
    if (bits_ > 0) {
      // A member buffer, so its memory is reused from block to block.
      pcm_.resize(block.values.size());
      for (std::size_t i = 0; i < pcm_.size(); ++i)
        pcm_[i] = ToPcm(block.values[i], bits_, clipped_);
      written = sf_writef_int(file_, pcm_.data(), frames);
    } else if (float_) {
      // The block is const, so values are limited in a copy. A double beyond FLT_MAX has no finite
      // 32-bit float: -1e39 becomes -FLT_MAX, about -3.4e38, and is counted as clipped. A NaN
      // fails the comparison and passes through unchanged.
      scratch_ = block.values;
      for (double& value : scratch_) {
        if (std::fabs(value) > FLT_MAX) {
          value = std::copysign(FLT_MAX, value);
          ++clipped_;
        }
      }
      written = sf_writef_double(file_, scratch_.data(), frames);
    } else {
      // Doubles and Vorbis take the values as they are, with no limiting and no count of clipped
      // samples.
      written = sf_writef_double(file_, block.values.data(), frames);
    }
    if (written != frames) return Outcome::Failure(name_ + ": cannot write: " + sf_strerror(file_));
    return Outcome::Success();
  }

  Outcome Finish() override {
    // Closing is when libsndfile completes the header and flushes, so a failure may show up only
    // here. The handle is gone afterwards: it is cleared to keep the destructor from closing it
    // again, and the message comes from the status code instead of sf_strerror.
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) return Outcome::Failure(name_ + ": cannot write: " + sf_error_number(status));
    return Outcome::Success();
  }

 private:
  std::string name_;
  SNDFILE* file_ = nullptr;
  int bits_ = 0;
  bool float_ = false;
  std::vector<int> pcm_;
  std::vector<double> scratch_;
};

}  // namespace

Outcome OpenAudioReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader) {
  return OpenPart<AudioReader>(request, reader);
}

Outcome OpenAudioWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer) {
  return OpenPart<AudioWriter>(request, writer);
}

}  // namespace brindlevar
