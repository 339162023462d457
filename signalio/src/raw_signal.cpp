// Samples stored as the machine holds them: raw f32 and f64 files, and the
// data of a NumPy file after its header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "files/write_all.h"
#include "signal_parts.h"
#include "signalio/npy_header.h"
#include "signalio/signal_limits.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

// The files are little-endian; so is every machine the tool is built for.
static_assert(std::endian::native == std::endian::little,
              "raw and NumPy samples are read by copying little-endian bytes");

// Reads up to `size` bytes, fewer only at the end of the input.
ssize_t ReadFully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    // A signal arrived before any byte was read; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    // Bytes already read by earlier turns are given up here; errno still holds the cause for the
    // caller's message.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string Plural(std::uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Reads interleaved samples from a file or standard input. Open settles the width, the channels
// and, where it can, the number of frames; Read and Seek then work in whole frames, with frame_
// kept in step with the descriptor's position.
class RawReader : public SignalReader {
 public:
  // Also covers an Open that failed after the descriptor was obtained.
  ~RawReader() override {
    if (fd_ >= 0) close(fd_);
  }

  Outcome Open(const InputRequest& request) {
    name_ = InputName(request.path);
    info_.format = request.format;
    // Standard input is duplicated so that the destructor can close fd_ in either case without
    // closing the process's own descriptor.
    fd_ =
        request.path == "-" ? dup(STDIN_FILENO) : open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Outcome::Failure(FileFailure(name_, FileOperation::kOpen, errno));
    seekable_ = IsRegularFile(fd_);
    if (request.format == SignalFormat::kNpy) {
      if (Outcome o = ReadNpyHeader(); !o.ok) return o;
    } else {
      width_ = request.format == SignalFormat::kF32 ? 4 : 8;
      if (request.rawChannels > kMaxChannels) {
        return Outcome::Failure(name_ + ": " +
                                TooManyChannels(Plural(request.rawChannels, "channel")));
      }
      info_.channels = request.rawChannels;
    }
    info_.type = width_ == 4 ? SampleType::kFloat : SampleType::kDouble;
    // Used as a divisor in CheckSize and Read, so the channels must be at least 1 here;
    // ParseNpyHeader rejects an array with none.
    frameBytes_ = width_ * info_.channels;
    // A regular file of the wrong size fails before any sample is read. For a stream, a short
    // input shows only when Read reaches its end.
    return seekable_ ? CheckSize() : Outcome::Success();
  }

  bool CanSeek() const override { return seekable_; }

  Outcome Seek(std::uint64_t frame) override {
    // Frames count from 0 after the header: with 2 channels of float32 and a header of 128 bytes,
    // frame 10 is at 128 + 10 * 8 = 208.
    const auto to = static_cast<off_t>(offset_ + frame * frameBytes_);
    if (lseek(fd_, to, SEEK_SET) != to) {
      return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    }
    // Set only once the move has succeeded. Read subtracts frame_ from the number of frames
    // without a sign, so a caller must not seek past the end.
    frame_ = frame;
    return Outcome::Success();
  }

  Outcome Read(SignalBlock& block, std::size_t frames) override {
    block.Clear();
    block.channels = info_.channels;
    std::uint64_t want = frames;
    // Never asks for more than the frames left. At the end want is 0, and Read succeeds with an
    // empty block.
    if (info_.frames) want = std::min<std::uint64_t>(want, *info_.frames - frame_);
    bytes_.resize(static_cast<std::size_t>(want * frameBytes_));
    const ssize_t got = ReadFully(fd_, bytes_.data(), bytes_.size());
    if (got < 0) return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    const auto whole = static_cast<std::uint64_t>(got) / frameBytes_;
    // A short read is an error when it stops within a frame or when the number of frames is known.
    // Otherwise it is the normal end of a raw stream, and the whole frames are still converted.
    if (static_cast<std::uint64_t>(got) != want * frameBytes_) {
      if (Outcome o = CutShort(whole, static_cast<std::uint64_t>(got) % frameBytes_); !o.ok) {
        return o;
      }
    }
    return Convert(block, static_cast<std::size_t>(whole));
  }

 private:
  Outcome ReadNpyHeader() {
    // Enough for NpyHeaderLength with either size of length field. A header that holds a
    // dictionary has at least 12 bytes, so on a pipe this takes none of the samples.
    std::string bytes(12, '\0');
    ssize_t got = ReadFully(fd_, bytes.data(), bytes.size());
    if (got < 0) return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    bytes.resize(static_cast<std::size_t>(got));
    std::string error;
    const std::size_t length = NpyHeaderLength(bytes, error);
    if (length == 0) return Outcome::Failure(name_ + ": " + error);
    const std::size_t have = bytes.size();
    // The maximum keeps the 12 bytes read when the stated length is shorter; such a header has no
    // room for a dictionary and fails in the parse.
    bytes.resize(std::max(length, have));
    got = ReadFully(fd_, bytes.data() + have, bytes.size() - have);
    if (got < 0) return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    // Cut back to what arrived, so that ParseNpyHeader sees a truncated header as too short
    // instead of reading zero bytes as text.
    bytes.resize(have + static_cast<std::size_t>(got));
    NpyHeader header;
    if (error = ParseNpyHeader(bytes, header); !error.empty()) {
      return Outcome::Failure(name_ + ": " + error);
    }
    width_ = header.doubles ? 8 : 4;
    info_.channels = static_cast<std::size_t>(header.channels);
    info_.frames = header.frames;
    offset_ = header.dataOffset;
    // Kept only for messages, written as Python shows a shape: (500, 2) or (500,).
    shape_ = header.twoDimensional ? "(" + std::to_string(header.frames) + ", " +
                                         std::to_string(header.channels) + ")"
                                   : "(" + std::to_string(header.frames) + ",)";
    // A pipe gives its samples right after the header, as read.
    if (seekable_ && lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) {
      return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    }
    return Outcome::Success();
  }

  std::string Layout() const {
    return Plural(info_.channels, "channel") + " of " + std::to_string(width_) + " bytes";
  }

  // A regular file's size must be the header and whole frames, exactly.
  Outcome CheckSize() {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
      return Outcome::Failure(FileFailure(name_, FileOperation::kRead, errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The minimum stops the unsigned subtraction from wrapping should the file be smaller than its
    // header.
    const std::uint64_t data = size - std::min(size, offset_);
    if (info_.format != SignalFormat::kNpy) {
      // Raw files carry no layout of their own, so a remainder is the one sign of a wrong channel
      // count: 100 bytes as 3 channels of 4 bytes leave 4 over.
      if (data % frameBytes_ != 0) {
        return Outcome::Failure(name_ + ": " + Plural(size, "byte") +
                                " is not a whole number of frames of " + Layout() +
                                " (check --channels)");
      }
      // From here on Read treats the raw file's length as known, just as it does a NumPy array's.
      info_.frames = data / frameBytes_;
      return Outcome::Success();
    }
    // Cannot overflow: CheckEntries has bounded this product.
    const std::uint64_t expected = *info_.frames * frameBytes_;
    if (data != expected) {
      return Outcome::Failure(name_ + ": its header's shape " + shape_ + " needs " +
                              Plural(expected, "byte") + " of samples, but " +
                              Plural(data, "byte") + " follow the header");
    }
    return Outcome::Success();
  }

  // The input ended `extra` bytes into frame `whole` of this read, or with
  // fewer frames than its header gives.
  Outcome CutShort(std::uint64_t whole, std::uint64_t extra) {
    // frame_ is still the first frame of this read, as Convert has not advanced it yet.
    const std::uint64_t frame = frame_ + whole;
    // With frames of 16 bytes, 40 bytes got from the start give whole 2 and extra 8, reported as
    // ending inside frame 3.
    if (extra != 0) {
      return Outcome::Failure(name_ + ": ends inside frame " + std::to_string(frame + 1) + " (" +
                              Plural(extra, "byte") + " of a frame of " + Layout() + ")");
    }
    if (info_.frames) {
      return Outcome::Failure(name_ + ": ends after " + Plural(frame, "frame") +
                              ", but its header's shape " + shape_ + " gives " +
                              std::to_string(*info_.frames));
    }
    // A raw stream that stops between two frames has simply ended.
    return Outcome::Success();
  }

  // Turns the bytes of whole frames into doubles, stopping at the first NaN or infinity. frame_
  // moves on only after the last sample has passed, so the messages can count from the start of
  // the block.
  Outcome Convert(SignalBlock& block, std::size_t frames) {
    const std::size_t count = frames * info_.channels;
    block.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      double value = 0.0;
      if (width_ == 4) {
        float f = 0.0F;
        // Copied rather than read through a float pointer, which the aliasing rules do not allow
        // for a buffer of char.
        std::memcpy(&f, bytes_.data() + i * 4, 4);
        value = f;
      } else {
        std::memcpy(&value, bytes_.data() + i * 8, 8);
      }
      if (!std::isfinite(value)) {
        // Frame and channel are counted from 1: with 2 channels, sample 5 of the first block is
        // frame 3, channel 2.
        return Outcome::Failure(name_ + ": frame " +
                                std::to_string(frame_ + i / info_.channels + 1) + ", channel " +
                                std::to_string(i % info_.channels + 1) + ": the sample is " +
                                (std::isnan(value) ? "NaN" : "infinite") + ", not a finite number");
      }
      block.values[i] = value;
    }
    for (std::size_t f = 0; f < frames; ++f) block.places.push_back(frame_ + f + 1);
    frame_ += frames;
    return Outcome::Success();
  }

  int fd_ = -1;
  bool seekable_ = false;
  std::uint64_t width_ = 8;
  std::uint64_t frameBytes_ = 8;
  // Where the samples start: the header's length for NumPy, 0 for raw files.
  std::uint64_t offset_ = 0;
  std::uint64_t frame_ = 0;  // the next frame Read gives
  std::string shape_;
  std::vector<char> bytes_;
};

// Writes samples as float32 or float64. A NumPy output also gets a header first, whose frame count
// Finish corrects once all blocks are written; raw output is the samples alone.
class RawWriter : public SignalWriter {
 public:
  Outcome Open(const OutputRequest& request) {
    request_ = request;
    doubles_ = request.type == SampleType::kDouble;
    if (request.format != SignalFormat::kNpy) return Outcome::Success();
    seekable_ = IsRegularFile(request.fd);
    // Without a frame count the header must be rewritten at the end, which a stream does not
    // allow, so this fails before anything is written.
    if (!request.frames && !seekable_) {
      return Outcome::UsageFailure(request.name +
                                   ": a NumPy file written into a stream needs its number of "
                                   "frames up front, and this input does not give it; write "
                                   "into a file");
    }
    // An unknown count goes out as 0 until Finish.
    header_ = request.frames.value_or(0);
    return Header(header_);
  }

  Outcome Write(const SignalBlock& block) override {
    const std::size_t width = doubles_ ? 8 : 4;
    bytes_.resize(block.values.size() * width);
    for (std::size_t i = 0; i < block.values.size(); ++i) {
      if (doubles_) {
        std::memcpy(bytes_.data() + i * 8, &block.values[i], 8);
      } else {
        double value = block.values[i];
        // Converting a double beyond float's range is undefined in C++, so it is limited first:
        // 1e39 becomes FLT_MAX, and so does infinity, with the sign kept. A NaN compares false and
        // is stored as NaN.
        if (std::fabs(value) > FLT_MAX) {
          value = std::copysign(FLT_MAX, value);
          ++clipped_;
        }
        const auto f = static_cast<float>(value);
        std::memcpy(bytes_.data() + i * 4, &f, 4);
      }
    }
    frames_ += block.Frames();
    return WriteAll(request_.fd, std::string_view(bytes_.data(), bytes_.size()), request_.name);
  }

  Outcome Finish() override {
    // No rewrite is needed when the count given up front was right, nor for an output of 0 frames.
    if (request_.format != SignalFormat::kNpy || frames_ == header_) return Outcome::Success();
    if (!seekable_) {
      return Outcome::Failure(request_.name + ": " + Plural(frames_, "frame") +
                              " written, but the header written first gave " +
                              std::to_string(header_));
    }
    // Overwrites the header in place, leaving the samples untouched because FormatNpyHeader gives
    // the same length for either count. The descriptor then stands just after the header, so no
    // Write may follow.
    if (lseek(request_.fd, 0, SEEK_SET) != 0) {
      return Outcome::Failure(FileFailure(request_.name, FileOperation::kWrite, errno));
    }
    return Header(frames_);
  }

 private:
  // Called by Open and again by Finish, with only the frame count differing. A single channel is
  // written as a 1-D array.
  Outcome Header(std::uint64_t frames) {
    return WriteAll(request_.fd,
                    FormatNpyHeader(doubles_, request_.channels > 1, frames, request_.channels),
                    request_.name);
  }

  OutputRequest request_;
  bool doubles_ = true;
  bool seekable_ = false;
  std::uint64_t header_ = 0;  // frames the header written gives
  std::uint64_t frames_ = 0;
  std::vector<char> bytes_;
};

}  // namespace

Outcome OpenRawReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader) {
  return OpenPart<RawReader>(request, reader);
}

Outcome OpenRawWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer) {
  return OpenPart<RawWriter>(request, writer);
}

}  // namespace brindlevar
