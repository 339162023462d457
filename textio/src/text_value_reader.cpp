// The reader: its blocks of the file, where each value's text starts and
// ends in them, what a failed read quotes, and the class itself. What a
// number is, and what it is worth, is number_scanner.h's.
#include "textio/text_value_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "number_scanner.h"

namespace brindlevar {

using number_text::DoubleResult;
using number_text::Ending;
using number_text::IntegerEnding;
using number_text::IsSpace;
using number_text::NumberScanner;

namespace {

constexpr std::size_t kTextCapacity = kKeptTextLength;

// The first characters of a token or line, kept for LastText(), and how
// many characters the whole text has. `total` is meaningful only while
// `length` is not 0: the fast path of ReadDouble clears `length` alone.
struct TextCapture {
  char text[kTextCapacity];
  std::size_t length = 0;
  std::uint64_t total = 0;

  void Clear() {
    length = 0;
    total = 0;
  }
  void Add(char c) {
    ++total;
    if (length < kTextCapacity) text[length++] = c;
  }
  void Add(const char* begin, const char* end) {
    total += static_cast<std::uint64_t>(end - begin);
    while (begin < end && length < kTextCapacity) text[length++] = *begin++;
  }
  // The text is only its first n characters.
  void Keep(std::uint64_t n) {
    total = n;
    if (length > n) length = static_cast<std::size_t>(n);
  }
};

}  // namespace

// A value being read: where its text not yet in LastText starts in the
// block, and whether the number lies whole in the block from there.
struct Token {
  const char* rest = nullptr;
  bool whole = true;
};

struct TextValueReader::Impl {
  int fd = -1;
  bool atEnd = false;      // the end-of-input flag
  bool failed = false;     // the failed flag
  bool fileEnded = false;  // the operating system reported the end of the file
  int openError = 0;
  int readError = 0;
  ReadStatus status = ReadStatus::kOk;
  std::uint64_t lineFeeds = 0;  // line ends consumed since the start of the file
  // A CR ended the last block: a LF that starts the next one is the second
  // half of that CR LF, not a line end of its own.
  bool skipLineFeed = false;
  std::uint64_t lastLine = 0;
  TextCapture lastText;
  std::unique_ptr<char[]> block;
  const char* pos = nullptr;
  const char* limit = nullptr;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void Open(const char* path, const FileIdentity* expected) {
    if (fd >= 0 || path == nullptr) {
      failed = true;
      openError = fd >= 0 ? EBUSY : EFAULT;
      return;
    }
    // A read-back of our own file refuses a symbolic link, and must not
    // wait forever on a FIFO that someone put in its place.
    int opened;
    if (expected != nullptr) {
      opened = OpenExpected(path, O_RDONLY | O_CLOEXEC, *expected);
    } else {
      do {
        opened = ::open(path, O_RDONLY | O_CLOEXEC);
      } while (opened < 0 && errno == EINTR);
    }
    Attach(opened);
  }

  // A reader of a descriptor the caller keeps (standard input): the reader
  // reads and closes its own duplicate.
  void OpenDescriptor(int descriptor) {
    if (fd >= 0) {
      failed = true;
      openError = EBUSY;
      return;
    }
    Attach(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  }

  // Takes `opened` (or its failure, -1 with errno) as the file to read.
  void Attach(int opened) {
    if (opened < 0) {
      failed = true;
      openError = errno;
      return;
    }
    // A folder opens for reading on Linux and fails only at the first read;
    // refuse it here so that the error names the cause.
    struct stat info;
    int error = 0;
    if (::fstat(opened, &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    }
    if (error != 0) {
      ::close(opened);
      failed = true;
      openError = error;
      return;
    }
    if (!block) block = std::make_unique<char[]>(kReaderBlockSize);
    fd = opened;
    atEnd = failed = false;
    openError = readError = 0;
    status = ReadStatus::kOk;
    lastLine = 0;
    lastText.Clear();
    ResetBlock();
  }

  void ResetBlock() {
    pos = limit = block.get();
    fileEnded = false;
    lineFeeds = 0;
    skipLineFeed = false;
  }

  // Reads the next block; pos must equal limit. False at the end of the
  // file, without a file, or on a read error (readError set, reader failed).
  // The block may come back empty when all it held was the LF of a CR LF
  // split between two blocks.
  bool Refill() {
    const bool skip = skipLineFeed;
    skipLineFeed = false;
    if (fd < 0 || fileEnded || readError != 0) return false;
    ssize_t n;
    do {
      n = ::read(fd, block.get(), kReaderBlockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      readError = errno;
      failed = true;
      return false;
    }
    if (n == 0) {
      fileEnded = true;
      return false;
    }
    pos = block.get();
    limit = pos + n;
    if (skip && *pos == '\n') ++pos;
    return true;
  }

  // Counts the line end of a CR just consumed (p is after it) and steps
  // over the LF of a CR LF pair: old files end their lines with a CR alone,
  // and those lines must be the lines that messages count.
  const char* AfterCarriageReturn(const char* p) {
    ++lineFeeds;
    if (p == limit) {
      skipLineFeed = true;
    } else if (*p == '\n') {
      ++p;
    }
    return p;
  }

  void Succeed() { status = ReadStatus::kOk; }

  void Block() {
    failed = true;
    status = ReadStatus::kBlocked;
    lastLine = lineFeeds + 1;
    lastText.Clear();
  }

  // Refill found nothing more: the end of the file, or a read error.
  void NoMoreInput() {
    failed = true;
    if (readError == 0) atEnd = true;
    status = ReadStatus::kEndOfInput;
    lastText.Clear();
  }

  // A NUL byte at `nul`: no text file goes on past it, so reading stops
  // there instead of scanning on (a /dev/zero would never end a line).
  void BinaryData(const char* nul) {
    pos = nul;
    failed = true;
    status = ReadStatus::kBinaryData;
    lastText.Clear();
  }

  // Skips the white space before a value: false when the read fails at once
  // (the reader was failed or at end, or nothing but white space was left);
  // otherwise pos is at the first character of the value.
  bool StartValue() {
    if (atEnd || failed) {
      Block();
      return false;
    }
    for (;;) {
      // Locals, so that the loop keeps them in registers: the hot path of
      // every value read.
      const char* p = pos;
      const char* const end = limit;
      std::uint64_t lines = lineFeeds;
      while (p < end && IsSpace(*p)) {
        const char c = *p++;
        lines += c == '\n' ? 1 : 0;
        if (c == '\r') [[unlikely]] {
          // A line end of its own; the LF of a CR LF is stepped over.
          ++lines;
          if (p == end) {
            skipLineFeed = true;
          } else if (*p == '\n') {
            ++p;
          }
        }
      }
      lineFeeds = lines;
      pos = p;
      if (p < limit) break;
      if (!Refill()) {
        lastLine = lineFeeds + 1;
        NoMoreInput();
        return false;
      }
    }
    lastLine = lineFeeds + 1;
    return true;
  }

  // Reads the next value's token and checks its form: kOk for a number of
  // the target's form ended by white space or the end of the file, left
  // for conversion; on any other status the read has failed.
  ReadStatus ReadToken(NumberScanner& number, bool integer, Token& token) {
    token.rest = pos;
    return CheckToken(number, integer, token, number.Scan(pos, limit));
  }

  // ReadToken from where the scan of the block stopped: `stop`, the first
  // character in [pos, limit) that the number did not take.
  ReadStatus CheckToken(NumberScanner& number, bool integer, Token& token, const char* stop) {
    lastText.Clear();
    pos = stop;
    if (pos == limit && !ScanAcrossBlocks(number, token)) {
      NoMoreInput();
      return ReadStatus::kEndOfInput;
    }
    const int c = pos < limit ? static_cast<unsigned char>(*pos) : -1;
    if (c == '\0') {
      BinaryData(pos);
      return ReadStatus::kBinaryData;
    }
    ReadStatus form = number.Form(integer);
    if (form == ReadStatus::kOk && (c < 0 || IsSpace(c))) return ReadStatus::kOk;
    CaptureNumber(token);
    if (form == ReadStatus::kOk) form = Ending(number, c, [&] { return AfterComma(token); });
    Fail(form, token);
    return form;
  }

  // The number reached the end of the block: goes on scanning in the next
  // ones. pos ends at the first character the number did not take, or at
  // limit where the file ended (the value ran up to the end: atEnd). False
  // on a read error.
  bool ScanAcrossBlocks(NumberScanner& number, Token& token) {
    token.whole = false;
    while (pos == limit) {
      // The block is about to be overwritten: keep what a message needs.
      lastText.Add(token.rest, limit);
      token.rest = limit;
      if (!Refill()) {
        if (readError != 0) return false;
        atEnd = true;
        return true;
      }
      token.rest = pos;
      pos = number.Scan(pos, limit);
    }
    return true;
  }

  void CaptureNumber(Token& token) {
    lastText.Add(token.rest, pos);
    token.rest = pos;
  }

  // Steps over the comma at pos; the character after it, or -1. The comma
  // rule's next(), called only when the comma might start digits.
  int AfterComma(Token& token) {
    lastText.Add(*pos++);
    token.rest = pos;
    if (pos == limit && !Refill()) return -1;
    token.rest = pos;
    return static_cast<unsigned char>(*pos);
  }

  // Fails the read and quotes its whole token: what lastText lacks of it
  // up to pos, then the rest up to white space, counted to its end (or to
  // the counting limit) for a message that has to say it cut it short.
  void Fail(ReadStatus why, Token& token) {
    failed = true;
    status = why;
    CaptureNumber(token);
    for (;;) {
      while (pos < limit && lastText.total < kCountedTextLimit && !IsSpace(*pos) && *pos != '\0')
        lastText.Add(*pos++);
      if (lastText.total >= kCountedTextLimit || pos < limit || !Refill()) break;
    }
  }

  // Consumes the rest of the line (its line feed included) and parses it
  // on the way, so that no line, however long, is held in memory.
  template <typename Target>
  void ReadLineAsInteger(Target& target) {
    if (atEnd || failed) {
      Block();
      return;
    }
    lastLine = lineFeeds + 1;
    lastText.Clear();
    NumberScanner number;
    bool seenValue = false;  // a character other than white space
    bool scanning = true;
    // For the comma rule: the character the scan stopped at and the one
    // after it (-1: the line had none), which may only come with the next
    // piece when the first one ends a block.
    int stoppedAt = -1;
    int afterStop = -1;
    bool afterInNextPiece = false;
    // For what a failure quotes, counted from the first character that is
    // not white space: the line up to its last such character, and its
    // first token (up to white space).
    std::uint64_t textLength = 0;
    std::uint64_t trimmedLength = 0;
    std::uint64_t tokenLength = 0;
    bool tokenEnded = false;
    if (!ConsumeLine([&](const char* p, const char* stop) {
          if (!seenValue) {
            while (p < stop && IsSpace(*p)) ++p;
            seenValue = p < stop;
          }
          lastText.Add(p, stop);
          for (const char* q = p; q < stop; ++q) {
            ++textLength;
            if (IsSpace(*q)) {
              tokenEnded = true;
            } else {
              trimmedLength = textLength;
              if (!tokenEnded) tokenLength = textLength;
            }
          }
          if (afterInNextPiece && p < stop) {
            afterStop = static_cast<unsigned char>(*p);
            afterInNextPiece = false;
          }
          if (scanning && p < stop) {
            const char* end = number.Scan(p, stop);
            scanning = end == stop;
            if (!scanning) {
              stoppedAt = static_cast<unsigned char>(*end);
              afterInNextPiece = end + 1 == stop;
              if (!afterInNextPiece) afterStop = static_cast<unsigned char>(end[1]);
            }
          }
        })) {
      return;
    }
    if (!seenValue) {
      status = ReadStatus::kEmptyLine;
      lastText.Clear();
      return;
    }
    // Other text may follow the integer after white space ("300 taps"),
    // but nothing glued to it: "0x10" or "2_000" read as 0 or 2 would be a
    // silent wrong count.
    status = IntegerEnding(number, stoppedAt, [&] { return afterStop; });
    if (status == ReadStatus::kOk) {
      status = number.ToInteger(target);
    } else {
      target = 0;
    }
    if (status == ReadStatus::kOk) {
      lastText.Clear();
    } else if (status == ReadStatus::kNotAnInteger || status == ReadStatus::kTrailingText) {
      lastText.Keep(tokenLength);
    } else {
      lastText.Keep(trimmedLength);
    }
  }

  // Hands each piece of the rest of the line, line feed excluded, to
  // take(begin, end) and consumes the line. False when the read failed:
  // nothing left to read, a read error, or a NUL byte.
  template <typename Take>
  bool ConsumeLine(Take take) {
    bool consumedAny = false;
    for (;;) {
      // Lines are read rarely (a count line), so one plain loop finds the
      // line end, LF or CR, and a NUL byte before it.
      const char* stop = pos;
      while (stop < limit && *stop != '\n' && *stop != '\r' && *stop != '\0') ++stop;
      if (stop < limit && *stop == '\0') {
        BinaryData(stop);
        return false;
      }
      if (pos < stop) consumedAny = true;
      take(pos, stop);
      if (stop < limit) {
        pos = stop + 1;
        if (*stop == '\r') {
          pos = AfterCarriageReturn(pos);
        } else {
          ++lineFeeds;
        }
        return true;
      }
      pos = limit;
      if (!Refill()) {
        if (readError != 0 || !consumedAny) {
          NoMoreInput();
          return false;
        }
        atEnd = true;
        return true;
      }
    }
  }
};

TextValueReader::TextValueReader() : impl_(std::make_unique<Impl>()) {}

TextValueReader::~TextValueReader() = default;

bool TextValueReader::Open(const char* path) {
  impl_->Open(path, nullptr);
  return true;
}

bool TextValueReader::OpenDescriptor(int fd) {
  impl_->OpenDescriptor(fd);
  return true;
}

bool TextValueReader::Open(const char* path, const FileIdentity& expected) {
  impl_->Open(path, &expected);
  return true;
}

bool TextValueReader::Open(const char* path, const FileIdentity* expected) {
  impl_->Open(path, expected);
  return true;
}

bool TextValueReader::ReadDouble(double& target) {
  Impl& s = *impl_;
  if (!s.StartValue()) return true;
  NumberScanner number;
  Token token;
  token.rest = s.pos;
  const char* stop = number.Scan(s.pos, s.limit);
  // Nearly every value of a wave lies whole in the block and ends at white
  // space: it is converted at once, without the bookkeeping that a value
  // across blocks or a failed read needs.
  if (stop < s.limit && IsSpace(*stop) && number.Form(false) == ReadStatus::kOk) {
    const DoubleResult result = number.ToDouble(s.pos, stop);
    if (result.status == ReadStatus::kOk) {
      s.pos = stop;
      s.lastText.length = 0;
      s.Succeed();
      target = result.value;
      return true;
    }
  }
  const ReadStatus form = s.CheckToken(number, false, token, stop);
  if (form == ReadStatus::kOk) {
    const DoubleResult result = number.ToDouble(token.whole ? token.rest : nullptr, s.pos);
    target = result.value;
    if (result.status == ReadStatus::kOk) {
      s.Succeed();
    } else {
      s.Fail(result.status, token);
    }
  } else if (form != ReadStatus::kEndOfInput && form != ReadStatus::kBinaryData) {
    target = 0.0;
  }
  return true;
}

int TextValueReader::PeekChar() {
  Impl& s = *impl_;
  if (s.atEnd || s.failed) return -1;
  // A refill may bring only the LF of a split CR LF, which it skips.
  while (s.pos == s.limit) {
    if (!s.Refill()) return -1;
  }
  return static_cast<unsigned char>(*s.pos);
}

bool TextValueReader::ReadBool() {
  Impl& s = *impl_;
  if (!s.StartValue()) return false;
  NumberScanner number;
  Token token;
  if (s.ReadToken(number, true, token) != ReadStatus::kOk) return false;
  std::int32_t value = 0;
  if (number.ToInteger(value) == ReadStatus::kOk && (value == 0 || value == 1)) {
    s.Succeed();
    return value == 1;
  }
  s.Fail(ReadStatus::kNotAFlag, token);
  return true;
}

bool TextValueReader::ReadLineAsUnsigned(std::uint32_t& target) {
  impl_->ReadLineAsInteger(target);
  return true;
}

bool TextValueReader::ReadLineAsInt(std::int32_t& target) {
  impl_->ReadLineAsInteger(target);
  return true;
}

std::string TextValueReader::ReadLine() {
  Impl& s = *impl_;
  std::string line;
  if (s.atEnd || s.failed) {
    s.Block();
    return line;
  }
  s.lastLine = s.lineFeeds + 1;
  s.lastText.Clear();
  if (!s.ConsumeLine([&](const char* p, const char* stop) { line.append(p, stop); })) return {};
  s.status = ReadStatus::kOk;
  return line;
}

bool TextValueReader::Rewind() {
  Impl& s = *impl_;
  s.atEnd = false;
  if (s.failed) return true;
  if (s.fd < 0 || ::lseek(s.fd, 0, SEEK_SET) < 0) {
    s.failed = true;
    return true;
  }
  s.ResetBlock();
  return true;
}

bool TextValueReader::Close() {
  Impl& s = *impl_;
  if (s.fd < 0) {
    s.failed = true;
    return true;
  }
  // Linux releases the descriptor even when close reports an error.
  if (::close(s.fd) != 0) s.failed = true;
  s.fd = -1;
  s.ResetBlock();
  return true;
}

bool TextValueReader::ParseUnsigned(std::string_view text, std::uint32_t& target) {
  ParseUnsignedStatus(text, target);
  return true;
}

bool TextValueReader::ParseInt(std::string_view text, std::int32_t& target) {
  ParseIntStatus(text, target);
  return true;
}

bool TextValueReader::ParseDouble(std::string_view text, double& target) {
  ParseDoubleStatus(text, target);
  return true;
}

ReadStatus TextValueReader::ParseUnsignedStatus(std::string_view text, std::uint32_t& target) {
  return number_text::ParseIntegerText(text, target);
}

ReadStatus TextValueReader::ParseIntStatus(std::string_view text, std::int32_t& target) {
  return number_text::ParseIntegerText(text, target);
}

ReadStatus TextValueReader::ParseDoubleStatus(std::string_view text, double& target) {
  return number_text::ParseDoubleText(text, target);
}

bool TextValueReader::IsOpen() const { return impl_->fd >= 0; }
bool TextValueReader::Failed() const { return impl_->failed; }
bool TextValueReader::AtEnd() const { return impl_->atEnd; }
int TextValueReader::OpenError() const { return impl_->openError; }
int TextValueReader::ReadError() const { return impl_->readError; }
ReadStatus TextValueReader::LastStatus() const { return impl_->status; }
std::uint64_t TextValueReader::LastLine() const { return impl_->lastLine; }

std::string_view TextValueReader::LastText() const {
  return {impl_->lastText.text, impl_->lastText.length};
}

std::uint64_t TextValueReader::LastTextLength() const {
  const TextCapture& text = impl_->lastText;
  return text.length == 0 ? 0 : text.total;
}

}  // namespace brindlevar
