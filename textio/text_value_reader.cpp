#include "textio/text_value_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace brindlevar {
namespace {

// Exactly the six C white-space characters; bytes above 127 never count,
// whatever the locale says.
inline bool IsSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool IsSign(char c) { return c == '+' || c == '-'; }

// memchr for the line feed; a reader that never had a block has null
// pointers here, which memchr must not see.
inline const char* FindLineFeed(const char* begin, const char* end) {
  if (begin == end) return nullptr;
  return static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
}

constexpr std::size_t kTextCapacity = 24;

// The first characters of a value's text, kept for LastText().
struct TextCapture {
  char text[kTextCapacity];
  std::size_t length = 0;

  void Add(char c) {
    if (length < kTextCapacity) text[length++] = c;
  }
  void Add(const char* begin, const char* end) {
    while (begin < end && length < kTextCapacity) text[length++] = *begin++;
  }
  // Continues the capture over the non-blank characters that follow.
  void AddWord(const char* begin, const char* end) {
    while (begin < end && length < kTextCapacity && !IsSpace(*begin)) text[length++] = *begin++;
  }
  // Drops trailing white space: the CR of a CR LF line and blanks after a
  // number are no part of what a message should quote.
  void TrimTrailingSpace() {
    while (length > 0 && IsSpace(text[length - 1])) --length;
  }
};

struct DoubleResult {
  ReadStatus status;
  double value;
};

DoubleResult Overflow(bool negative) {
  const double largest = std::numeric_limits<double>::max();
  return {ReadStatus::kOutOfRange, negative ? -largest : largest};
}

// Collects a number one character at a time and keeps a bounded canonical
// form of it: the first kKeptDigits significant digits, whether any nonzero
// digit was dropped, and the decimal scale. This is what lets a number of
// any length (or one split across read blocks) convert exactly without
// holding its text.
class DecimalAccumulator {
 public:
  // Takes c if it continues the number; false leaves c unread.
  bool Take(char c) {
    switch (phase_) {
      case Phase::kSign:
        phase_ = Phase::kMantissa;
        if (IsSign(c)) {
          negative_ = c == '-';
          return true;
        }
        [[fallthrough]];
      case Phase::kMantissa:
        if (IsDigit(c)) {
          AddDigit(c, false);
          return true;
        }
        if (c == '.') {
          phase_ = Phase::kFraction;
          return true;
        }
        return TakeExponentMark(c);
      case Phase::kFraction:
        if (IsDigit(c)) {
          AddDigit(c, true);
          return true;
        }
        return TakeExponentMark(c);
      case Phase::kExponentMark:
        if (IsSign(c)) {
          exponentNegative_ = c == '-';
          phase_ = Phase::kExponentSign;
          return true;
        }
        [[fallthrough]];
      case Phase::kExponentSign:
      case Phase::kExponentDigits:
        if (!IsDigit(c)) return false;
        phase_ = Phase::kExponentDigits;
        // Saturate: far beyond any double either way, and no overflow.
        if (exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (c - '0');
        return true;
    }
    return false;
  }

  DoubleResult Finish() const {
    const bool complete =
        anyDigit_ && phase_ != Phase::kExponentMark && phase_ != Phase::kExponentSign;
    if (!complete) return {ReadStatus::kNotANumber, 0.0};
    const double zero = negative_ ? -0.0 : 0.0;
    if (digitCount_ == 0) return {ReadStatus::kOk, zero};

    std::int64_t scale = scale_ + (exponentNegative_ ? -exponent_ : exponent_);
    const std::int64_t leading = scale + digitCount_ - 1;  // power of ten of the first digit
    if (leading > 400) return Overflow(negative_);
    if (leading < -400) return {ReadStatus::kOk, zero};

    char text[kKeptDigits + 32];
    char* p = text;
    if (negative_) *p++ = '-';
    std::memcpy(p, digits_, static_cast<std::size_t>(digitCount_));
    p += digitCount_;
    if (sticky_) {
      // A nonzero digit below the kept ones: one more digit 1 places the
      // value strictly between the truncated text and its successor, which
      // is all the rounding needs once the kept digits outnumber the
      // longest halfway point between two doubles (767 digits).
      *p++ = '1';
      --scale;
    }
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, scale).ptr;

    double value = 0.0;
    const auto result = std::from_chars(text, p, value);
    if (result.ec == std::errc()) return {ReadStatus::kOk, value};
    // libstdc++ reports both overflow and underflow to zero as out of range.
    if (result.ec == std::errc::result_out_of_range) {
      if (leading > 0) return Overflow(negative_);
      return {ReadStatus::kOk, zero};
    }
    return {ReadStatus::kNotANumber, 0.0};
  }

 private:
  enum class Phase : unsigned char {
    kSign,
    kMantissa,
    kFraction,
    kExponentMark,
    kExponentSign,
    kExponentDigits
  };
  static constexpr int kKeptDigits = 800;
  static constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

  bool TakeExponentMark(char c) {
    if ((c == 'e' || c == 'E') && anyDigit_) {
      phase_ = Phase::kExponentMark;
      return true;
    }
    return false;
  }

  void AddDigit(char c, bool fraction) {
    anyDigit_ = true;
    if (digitCount_ == 0 && c == '0') {
      if (fraction) --scale_;
      return;
    }
    if (digitCount_ < kKeptDigits) {
      digits_[digitCount_++] = c;
      if (fraction) --scale_;
    } else {
      if (c != '0') sticky_ = true;
      if (!fraction) ++scale_;
    }
  }

  Phase phase_ = Phase::kSign;
  bool negative_ = false;
  bool anyDigit_ = false;
  bool exponentNegative_ = false;
  bool sticky_ = false;
  int digitCount_ = 0;
  std::int64_t scale_ = 0;     // value = digits * 10^(scale + exponent)
  std::int64_t exponent_ = 0;  // the written exponent's magnitude
  char digits_[kKeptDigits];
};

// Where the number that starts at begin ends within [begin, end), by the
// same grammar as DecimalAccumulator, and whether it is complete.
struct NumberScan {
  const char* end;
  bool complete;
};

inline NumberScan ScanNumber(const char* p, const char* end) {
  if (p < end && IsSign(*p)) ++p;
  const char* digits = p;
  while (p < end && IsDigit(*p)) ++p;
  std::size_t count = static_cast<std::size_t>(p - digits);
  if (p < end && *p == '.') {
    ++p;
    const char* fraction = p;
    while (p < end && IsDigit(*p)) ++p;
    count += static_cast<std::size_t>(p - fraction);
  }
  if (count == 0) return {p, false};
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && IsSign(*p)) ++p;
    const char* exponent = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == exponent) return {p, false};
  }
  return {p, true};
}

DoubleResult ConvertByAccumulator(const char* begin, const char* end) {
  DecimalAccumulator accumulator;
  for (const char* p = begin; p < end; ++p) accumulator.Take(*p);
  return accumulator.Finish();
}

// Converts the scanned text [begin, scan.end): std::from_chars in place for
// the common case, the accumulator for what from_chars leaves open
// (incomplete text, overflow or underflow).
inline DoubleResult ConvertNumber(const char* begin, const NumberScan& scan) {
  if (scan.complete) {
    // from_chars takes no leading '+'.
    const char* first = begin + (*begin == '+' ? 1 : 0);
    double value;
    const auto result = std::from_chars(first, scan.end, value);
    if (result.ec == std::errc() && result.ptr == scan.end) return {ReadStatus::kOk, value};
  }
  return ConvertByAccumulator(begin, scan.end);
}

// Sign and decimal digits into a 32-bit target, one character at a time.
class IntegerAccumulator {
 public:
  explicit IntegerAccumulator(bool isSigned) : signed_(isSigned) {}

  bool Take(char c) {
    if (!started_) {
      started_ = true;
      if (IsSign(c)) {
        negative_ = c == '-';
        return true;
      }
    }
    if (!IsDigit(c)) return false;
    anyDigit_ = true;
    if (!overflow_) {
      const std::uint64_t next = std::uint64_t{magnitude_} * 10 + static_cast<unsigned>(c - '0');
      if (next > Limit()) {
        overflow_ = true;
      } else {
        magnitude_ = static_cast<std::uint32_t>(next);
      }
    }
    return true;
  }

  ReadStatus Finish(std::uint32_t& target) const {
    if (!anyDigit_) {
      target = 0;
      return ReadStatus::kNotANumber;
    }
    if (overflow_) {
      target = std::numeric_limits<std::uint32_t>::max();
      return ReadStatus::kOutOfRange;
    }
    target = negative_ ? 0u - magnitude_ : magnitude_;
    return negative_ && magnitude_ != 0 ? ReadStatus::kNegative : ReadStatus::kOk;
  }

  ReadStatus Finish(std::int32_t& target) const {
    if (!anyDigit_) {
      target = 0;
      return ReadStatus::kNotANumber;
    }
    if (overflow_) {
      target = negative_ ? std::numeric_limits<std::int32_t>::min()
                         : std::numeric_limits<std::int32_t>::max();
      return ReadStatus::kOutOfRange;
    }
    target =
        static_cast<std::int32_t>(negative_ ? -std::int64_t{magnitude_} : std::int64_t{magnitude_});
    return ReadStatus::kOk;
  }

 private:
  std::uint64_t Limit() const {
    if (!signed_) return 0xFFFFFFFFu;
    return negative_ ? 0x80000000u : 0x7FFFFFFFu;
  }

  bool signed_;
  bool started_ = false;
  bool negative_ = false;
  bool anyDigit_ = false;
  bool overflow_ = false;
  std::uint32_t magnitude_ = 0;
};

template <typename Target>
ReadStatus ParseIntegerText(std::string_view text, bool isSigned, Target& target) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i == text.size()) return ReadStatus::kEndOfInput;
  IntegerAccumulator accumulator(isSigned);
  while (i < text.size() && accumulator.Take(text[i])) ++i;
  return accumulator.Finish(target);
}

}  // namespace

struct TextValueReader::Impl {
  int fd = -1;
  bool atEnd = false;      // the end-of-input flag
  bool failed = false;     // the failed flag
  bool fileEnded = false;  // the operating system reported the end of the file
  int openError = 0;
  int readError = 0;
  ReadStatus status = ReadStatus::kOk;
  std::uint64_t lineFeeds = 0;  // consumed since the start of the file
  std::uint64_t lastLine = 0;
  TextCapture lastText;
  std::unique_ptr<char[]> block;
  const char* pos = nullptr;
  const char* limit = nullptr;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void ResetBlock() {
    pos = limit = block.get();
    fileEnded = false;
    lineFeeds = 0;
  }

  // Reads the next block; pos must equal limit. False at the end of the
  // file, without a file, or on a read error (readError set, reader failed).
  // Carriage returns are left in the text: for every number and integer
  // read a carriage return is white space like the line feed after it, so
  // only ReadLine has to drop the one directly before a line feed.
  bool Refill() {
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
    return true;
  }

  void Block() {
    failed = true;
    status = ReadStatus::kBlocked;
    lastLine = lineFeeds + 1;
    lastText.length = 0;
  }

  // Refill found nothing more: the end of the file, or a read error.
  void NoMoreInput() {
    failed = true;
    if (readError == 0) atEnd = true;
    status = ReadStatus::kEndOfInput;
    lastText.length = 0;
  }

  // Steps 1.1 and 1.2 of every value read: false when the read has already
  // failed; otherwise pos is at the first character of the value.
  bool StartValue() {
    if (atEnd || failed) {
      Block();
      return false;
    }
    for (;;) {
      const char* p = pos;
      while (p < limit && IsSpace(*p)) {
        lineFeeds += *p == '\n' ? 1 : 0;
        ++p;
      }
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

  // Feeds characters from pos to accumulator until it refuses one or the
  // file ends (which sets the end-of-input flag: the value ran up to the
  // end). False on a read error.
  template <typename Accumulator>
  bool Consume(Accumulator& accumulator, TextCapture& capture) {
    for (;;) {
      const char* p = pos;
      while (p < limit && accumulator.Take(*p)) {
        capture.Add(*p);
        ++p;
      }
      pos = p;
      if (p < limit) return true;
      if (!Refill()) {
        if (readError != 0) return false;
        atEnd = true;
        return true;
      }
    }
  }

  void Fail(ReadStatus why, const TextCapture& capture) {
    failed = true;
    status = why;
    lastText = capture;
    lastText.AddWord(pos, limit);
  }

  void Deliver(const DoubleResult& result, double& target, const TextCapture& capture) {
    target = result.value;
    if (result.status == ReadStatus::kOk) {
      status = ReadStatus::kOk;
      lastText.length = 0;
    } else {
      Fail(result.status, capture);
    }
  }

  void ReadDoubleAcrossBlocks(double& target) {
    DecimalAccumulator accumulator;
    TextCapture capture;
    if (!Consume(accumulator, capture)) {
      NoMoreInput();
      return;
    }
    Deliver(accumulator.Finish(), target, capture);
  }

  // Consumes the rest of the line (its line feed included) and parses it
  // on the way, so that no line, however long, is held in memory.
  template <typename Target>
  void ReadLineAsInteger(Target& target, bool isSigned) {
    if (atEnd || failed) {
      Block();
      return;
    }
    lastLine = lineFeeds + 1;
    IntegerAccumulator accumulator(isSigned);
    TextCapture capture;
    bool seenValue = false;  // a character other than white space
    bool parsing = true;
    bool consumedAny = false;
    for (;;) {
      const char* p = pos;
      const char* lineFeed = FindLineFeed(p, limit);
      const char* stop = lineFeed != nullptr ? lineFeed : limit;
      if (p < stop) consumedAny = true;
      for (; p < stop && capture.length < kTextCapacity; ++p) {
        const char c = *p;
        if (!seenValue) {
          if (IsSpace(c)) continue;
          seenValue = true;
        }
        capture.Add(c);
        if (parsing && !accumulator.Take(c)) parsing = false;
      }
      for (; parsing && p < stop; ++p) {
        if (!accumulator.Take(*p)) parsing = false;
      }
      if (lineFeed != nullptr) {
        pos = lineFeed + 1;
        ++lineFeeds;
        break;
      }
      pos = limit;
      if (!Refill()) {
        if (readError != 0 || !consumedAny) {
          NoMoreInput();
          return;
        }
        atEnd = true;
        break;
      }
    }
    if (!seenValue) {
      status = ReadStatus::kEmptyLine;
      lastText.length = 0;
      return;
    }
    status = accumulator.Finish(target);
    lastText.length = 0;
    if (status != ReadStatus::kOk) {
      lastText = capture;
      lastText.TrimTrailingSpace();
    }
  }
};

TextValueReader::TextValueReader() : impl_(std::make_unique<Impl>()) {}

TextValueReader::~TextValueReader() = default;

bool TextValueReader::Open(const char* path) {
  Impl& s = *impl_;
  if (s.fd >= 0) {
    s.failed = true;
    s.openError = EBUSY;
    return true;
  }
  if (path == nullptr) {
    s.failed = true;
    s.openError = EFAULT;
    return true;
  }
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    s.failed = true;
    s.openError = errno;
    return true;
  }
  // A folder opens for reading on Linux and fails only at the first read;
  // refuse it here so that the error names the cause.
  struct stat info;
  int statusError = 0;
  if (::fstat(fd, &info) != 0) {
    statusError = errno;
  } else if (S_ISDIR(info.st_mode)) {
    statusError = EISDIR;
  }
  if (statusError != 0) {
    ::close(fd);
    s.failed = true;
    s.openError = statusError;
    return true;
  }
  if (!s.block) s.block = std::make_unique<char[]>(kReaderBlockSize);
  s.fd = fd;
  s.atEnd = false;
  s.failed = false;
  s.openError = 0;
  s.readError = 0;
  s.status = ReadStatus::kOk;
  s.lastLine = 0;
  s.lastText.length = 0;
  s.ResetBlock();
  return true;
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The numbers the system writes itself ("0.194401", "-6.41945e-018") have at
// most 15 significant digits and a small exponent. For those, the digits as
// an integer and the power of ten are both exact doubles, so one multiply or
// divide gives the correctly rounded value (Clinger's fast path), several
// times faster than a general conversion. Anything else (more digits, a big
// exponent, an incomplete exponent, a number that may go on past the block)
// returns false and takes the general path, which gives the same value for
// every text this accepts.
bool ParseShortNumber(const char* p, const char* limit, double& value, const char*& end) {
  bool negative = false;
  if (p < limit && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int significant = 0;
  int exponent = 0;
  bool anyDigit = false;
  bool point = false;
  for (; p < limit; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (mantissa == 0 && c == '0') {
        if (point) --exponent;
        continue;
      }
      if (++significant > 15) return false;
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      if (point) --exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit || p == limit) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negativeExponent = false;
    if (p < limit && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    int written = 0;
    int digits = 0;
    for (; p < limit && *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 4) return false;
      written = written * 10 + (*p - '0');
    }
    if (digits == 0 || p == limit) return false;
    exponent += negativeExponent ? -written : written;
  }
  double magnitude;
  if (mantissa == 0) {
    magnitude = 0.0;
  } else if (exponent >= 0 && exponent <= 22) {
    magnitude = static_cast<double>(mantissa) * kExactPowersOfTen[exponent];
  } else if (exponent < 0 && exponent >= -22) {
    magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[-exponent];
  } else {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  end = p;
  return true;
}

}  // namespace

bool TextValueReader::ReadDouble(double& target) {
  Impl& s = *impl_;
  if (!s.StartValue()) return true;
  const char* begin = s.pos;
  // Hot path: let from_chars find the end of the number itself. Once the
  // text after the sign starts with a digit or point (which rules out "inf",
  // "nan" and a second sign), from_chars takes the same longest prefix as
  // the grammar here, except that it leaves an incomplete exponent ("2e",
  // "2e+") unread where the grammar takes it and fails; a stop at 'e' or at
  // the block end therefore goes the long way.
  const char* digits = begin + (IsSign(*begin) ? 1 : 0);
  if (double value; ParseShortNumber(begin, s.limit, value, s.pos)) {
    target = value;
    s.status = ReadStatus::kOk;
    s.lastText.length = 0;
    return true;
  }
  if (digits < s.limit && (IsDigit(*digits) || *digits == '.')) {
    double value;
    const auto result = std::from_chars(begin + (*begin == '+' ? 1 : 0), s.limit, value);
    if (result.ec == std::errc() && result.ptr < s.limit && *result.ptr != 'e' &&
        *result.ptr != 'E') {
      s.pos = result.ptr;
      target = value;
      s.status = ReadStatus::kOk;
      s.lastText.length = 0;
      return true;
    }
  }
  const NumberScan scan = ScanNumber(begin, s.limit);
  if (scan.end == s.limit) {
    // The number may go on in the next block, or end the file.
    s.ReadDoubleAcrossBlocks(target);
    return true;
  }
  s.pos = scan.end;
  const DoubleResult result = ConvertNumber(begin, scan);
  if (result.status == ReadStatus::kOk) {
    target = result.value;
    s.status = ReadStatus::kOk;
    s.lastText.length = 0;
    return true;
  }
  TextCapture capture;
  capture.Add(begin, scan.end);
  s.Deliver(result, target, capture);
  return true;
}

int TextValueReader::PeekChar() {
  Impl& s = *impl_;
  if (s.atEnd || s.failed) return -1;
  if (s.pos == s.limit && !s.Refill()) return -1;
  return static_cast<unsigned char>(*s.pos);
}

bool TextValueReader::ReadBool() {
  Impl& s = *impl_;
  if (!s.StartValue()) return false;
  IntegerAccumulator accumulator(true);
  TextCapture capture;
  if (!s.Consume(accumulator, capture)) {
    s.NoMoreInput();
    return false;
  }
  std::int32_t value = 0;
  const ReadStatus status = accumulator.Finish(value);
  if (status == ReadStatus::kNotANumber) {
    s.Fail(ReadStatus::kNotANumber, capture);
    return false;
  }
  if (status == ReadStatus::kOk && (value == 0 || value == 1)) {
    s.status = ReadStatus::kOk;
    s.lastText.length = 0;
    return value == 1;
  }
  s.Fail(ReadStatus::kNotAFlag, capture);
  return true;
}

bool TextValueReader::ReadLineAsUnsigned(std::uint32_t& target) {
  impl_->ReadLineAsInteger(target, false);
  return true;
}

bool TextValueReader::ReadLineAsInt(std::int32_t& target) {
  impl_->ReadLineAsInteger(target, true);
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
  s.lastText.length = 0;
  bool consumedAny = false;
  for (;;) {
    const char* lineFeed = FindLineFeed(s.pos, s.limit);
    const char* stop = lineFeed != nullptr ? lineFeed : s.limit;
    if (s.pos < stop) consumedAny = true;
    line.append(s.pos, stop);
    if (lineFeed != nullptr) {
      s.pos = lineFeed + 1;
      ++s.lineFeeds;
      // Text mode: the carriage return of a CR LF pair is not part of the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    s.pos = s.limit;
    if (!s.Refill()) {
      if (s.readError != 0 || !consumedAny) {
        s.NoMoreInput();
        return {};
      }
      s.atEnd = true;
      break;
    }
  }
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
  return ParseIntegerText(text, false, target);
}

ReadStatus TextValueReader::ParseIntStatus(std::string_view text, std::int32_t& target) {
  return ParseIntegerText(text, true, target);
}

ReadStatus TextValueReader::ParseDoubleStatus(std::string_view text, double& target) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && IsSpace(*p)) ++p;
  if (p == end) return ReadStatus::kEndOfInput;
  const DoubleResult result = ConvertNumber(p, ScanNumber(p, end));
  target = result.value;
  return result.status;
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

}  // namespace brindlevar
