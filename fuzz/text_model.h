// A deliberately plain second implementation of the reading rules, held
// against TextValueReader by the fuzz targets. It keeps the whole file in a
// string, walks it one character at a time and converts numbers with the C
// library's strtod, so it shares no code (and no block or buffer logic) with
// the reader it checks.
#ifndef BRINDLEVAR_FUZZ_TEXT_MODEL_H
#define BRINDLEVAR_FUZZ_TEXT_MODEL_H

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "support/reference_text.h"
#include "textio/text_value_reader.h"

namespace brindlevar::fuzz {

// Stops the process so that libFuzzer (or the replay driver) reports the
// input; assert() would vanish under NDEBUG.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition) Fail(what, detail);
}

inline bool ModelSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool ModelDigit(char c) { return c >= '0' && c <= '9'; }

using testing::ReadStatusName;

// Number text collected from text[pos]: the characters the grammar takes.
inline std::size_t CollectNumber(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  bool digit = false;
  bool point = false;
  for (; p < text.size(); ++p) {
    if (ModelDigit(text[p])) {
      digit = true;
    } else if (text[p] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digit && p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    while (p < text.size() && ModelDigit(text[p])) ++p;
  }
  return p - pos;
}

struct ModelDouble {
  ReadStatus status;
  double value;
};

// Converts collected number text as the rules say: strtod on the whole text,
// incomplete text is 0.0 and a failure, overflow is the largest finite
// double with a failure, underflow is the converted value.
inline ModelDouble ConvertCollected(std::string_view collected) {
  const std::string text(collected);
  // Complete: at least one mantissa digit, and an exponent mark (if any)
  // followed by at least one digit.
  bool mantissaDigit = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (ModelDigit(text[i])) mantissaDigit = true;
  }
  bool complete = mantissaDigit;
  if (i < text.size()) complete = complete && ModelDigit(text.back());
  if (!complete) return {ReadStatus::kNotANumber, 0.0};
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  Check(end == text.c_str() + text.size(), "strtod did not take the collected text", text);
  if (errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL)) {
    return {ReadStatus::kOutOfRange, value > 0 ? DBL_MAX : -DBL_MAX};
  }
  return {ReadStatus::kOk, value};
}

struct ModelInteger {
  ReadStatus status;
  std::int64_t value;  // what the target is set to, as a signed 64-bit number
};

// Sign and digits from text[pos], into a 32-bit target; advances pos past
// what is taken. Range is decided on the digit string, not by accumulation.
inline ModelInteger ParseIntegerAt(std::string_view text, std::size_t& pos, bool isSigned) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t first = pos;
  while (pos < text.size() && ModelDigit(text[pos])) ++pos;
  if (pos == first) return {ReadStatus::kNotANumber, 0};
  std::string_view digits = text.substr(first, pos - first);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  const std::string_view limit = !isSigned ? "4294967295" : negative ? "2147483648" : "2147483647";
  const bool over =
      digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
  if (over) {
    if (!isSigned) return {ReadStatus::kOutOfRange, 4294967295};
    return {ReadStatus::kOutOfRange, negative ? -2147483648LL : 2147483647LL};
  }
  const std::int64_t magnitude = std::strtoll(std::string(digits).c_str(), nullptr, 10);
  if (!isSigned) {
    if (negative && magnitude != 0) {
      return {ReadStatus::kNegative,
              static_cast<std::int64_t>((4294967296LL - magnitude) % 4294967296LL)};
    }
    return {ReadStatus::kOk, magnitude};
  }
  return {ReadStatus::kOk, negative ? -magnitude : magnitude};
}

// Collected number text for an integer target: no digit is no number, a
// point or an exponent mark is no integer (both set 0), else sign and digits.
inline ModelInteger ConvertCollectedInteger(std::string_view collected, bool isSigned) {
  bool digit = false;
  for (const char c : collected) digit = digit || ModelDigit(c);
  if (!digit) return {ReadStatus::kNotANumber, 0};
  if (collected.find_first_of(".eE") != std::string_view::npos) {
    return {ReadStatus::kNotAnInteger, 0};
  }
  std::size_t pos = 0;
  return ParseIntegerAt(collected, pos, isSigned);
}

// After a value's number text, which ends at text[end]: white space or the
// end of the text is fine; a comma and a digit after sign and digits alone
// is a decimal comma; anything else is trailing text.
inline ReadStatus TokenEnd(std::string_view text, std::size_t end, std::string_view collected) {
  if (end == text.size() || ModelSpace(text[end])) return ReadStatus::kOk;
  const bool signAndDigits = collected.find_first_of(".eE") == std::string_view::npos;
  if (text[end] == ',' && signAndDigits && end + 1 < text.size() && ModelDigit(text[end + 1])) {
    return ReadStatus::kDecimalComma;
  }
  return ReadStatus::kTrailingText;
}

// A value read of a double from text[pos] (not white space). touched false:
// the target stays as it was (a NUL byte ends the number).
inline ModelDouble ReadDoubleAt(std::string_view text, std::size_t pos, bool& touched) {
  const std::size_t length = CollectNumber(text, pos);
  const std::string_view collected = text.substr(pos, length);
  touched = !(pos + length < text.size() && text[pos + length] == '\0');
  if (!touched) return {ReadStatus::kBinaryData, 0.0};
  const ModelDouble converted = ConvertCollected(collected);
  if (converted.status == ReadStatus::kNotANumber) return converted;
  const ReadStatus end = TokenEnd(text, pos + length, collected);
  if (end != ReadStatus::kOk) return {end, 0.0};
  return converted;
}

// ParseUnsigned / ParseInt / the second stage of a line read. nullopt value:
// the target is untouched (empty or blank text, or a NUL byte in it).
struct ModelParse {
  ReadStatus status;
  std::optional<std::int64_t> value;
};

inline ModelParse ParseIntegerText(std::string_view text, bool isSigned) {
  if (text.find('\0') != std::string_view::npos) return {ReadStatus::kBinaryData, std::nullopt};
  std::size_t pos = 0;
  while (pos < text.size() && ModelSpace(text[pos])) ++pos;
  if (pos == text.size()) return {ReadStatus::kEndOfInput, std::nullopt};
  const std::size_t length = CollectNumber(text, pos);
  const ModelInteger parsed = ConvertCollectedInteger(text.substr(pos, length), isSigned);
  if (parsed.status == ReadStatus::kNotANumber || parsed.status == ReadStatus::kNotAnInteger) {
    return {parsed.status, 0};
  }
  // The integer ends at white space or the end of the text, whatever its
  // range; a comma and a digit after it is grouping or a decimal comma.
  const std::size_t after = pos + length;
  if (after < text.size() && !ModelSpace(text[after])) {
    const bool comma = text[after] == ',' && after + 1 < text.size() && ModelDigit(text[after + 1]);
    return {comma ? ReadStatus::kNotAnInteger : ReadStatus::kTrailingText, 0};
  }
  return {parsed.status, parsed.value};
}

inline ModelDouble ParseDoubleText(std::string_view text, bool& touched) {
  std::size_t pos = 0;
  while (pos < text.size() && ModelSpace(text[pos])) ++pos;
  touched = pos < text.size();
  if (!touched) return {ReadStatus::kEndOfInput, 0.0};
  return ReadDoubleAt(text, pos, touched);
}

// The reader's state machine over a file held in memory.
class ReaderModel {
 public:
  explicit ReaderModel(std::string content) : content_(std::move(content)) {}

  // Result of one operation: status, whether the target was written, and
  // what was written.
  struct Read {
    ReadStatus status;
    bool touched = false;
    double number = 0.0;
    std::int64_t integer = 0;
    bool flag = false;
    std::string line;
  };

  bool IsOpen() const { return open_; }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return atEnd_; }
  std::uint64_t LastLine() const { return lastLine_; }

  void Open(bool exists) {
    if (open_) {
      failed_ = true;
      return;
    }
    if (!exists) {
      failed_ = true;
      return;
    }
    open_ = true;
    atEnd_ = failed_ = false;
    pos_ = 0;
    lineFeeds_ = 0;
    lastLine_ = 0;
  }

  void Close() {
    if (!open_) {
      failed_ = true;
      return;
    }
    open_ = false;
    pos_ = 0;
    lineFeeds_ = 0;
  }

  void Rewind() {
    atEnd_ = false;
    if (failed_) return;
    if (!open_) {
      failed_ = true;
      return;
    }
    pos_ = 0;
    lineFeeds_ = 0;
  }

  Read ReadDouble() {
    Read r;
    if (!StartValue(r)) return r;
    const ModelDouble converted = ReadDoubleAt(Text(), pos_, r.touched);
    Advance(CollectNumber(Text(), pos_));
    if (pos_ == Text().size()) atEnd_ = true;
    r.status = converted.status;
    r.number = converted.value;
    if (r.status != ReadStatus::kOk) failed_ = true;
    return r;
  }

  Read ReadBool() {
    Read r;
    if (!StartValue(r)) return r;
    const std::size_t length = CollectNumber(Text(), pos_);
    const std::string_view collected = Text().substr(pos_, length);
    const std::size_t end = pos_ + length;
    ModelInteger parsed = ConvertCollectedInteger(collected, true);
    if (end < Text().size() && Text()[end] == '\0') {
      parsed.status = ReadStatus::kBinaryData;
    } else if (parsed.status == ReadStatus::kOk || parsed.status == ReadStatus::kOutOfRange) {
      const ReadStatus ending = TokenEnd(Text(), end, collected);
      if (ending != ReadStatus::kOk) parsed.status = ending;
    }
    Advance(length);
    if (pos_ == Text().size()) atEnd_ = true;
    r.touched = true;
    if (parsed.status != ReadStatus::kOk && parsed.status != ReadStatus::kOutOfRange) {
      r.status = parsed.status;
      r.flag = false;
    } else if (parsed.status == ReadStatus::kOk && (parsed.value == 0 || parsed.value == 1)) {
      r.status = ReadStatus::kOk;
      r.flag = parsed.value == 1;
    } else {
      r.status = ReadStatus::kNotAFlag;
      r.flag = true;
    }
    if (r.status != ReadStatus::kOk) failed_ = true;
    return r;
  }

  // ReadLine when asText, else ReadLineAsUnsigned / ReadLineAsInt.
  Read ReadLine(bool asText, bool isSigned) {
    Read r;
    if (atEnd_ || failed_) {
      Block(r);
      return r;
    }
    lastLine_ = lineFeeds_ + 1;
    if (!open_) {
      // No file: nothing to consume, as at the end of one.
      failed_ = atEnd_ = true;
      r.status = ReadStatus::kEndOfInput;
      return r;
    }
    // A line ends at LF, CR LF or a CR alone.
    const std::size_t lineFeed = Text().find_first_of("\r\n", pos_);
    if (Text().substr(pos_, lineFeed - pos_).find('\0') != std::string_view::npos) {
      // Reading stops at a NUL byte, before the line is consumed.
      failed_ = true;
      r.status = ReadStatus::kBinaryData;
      return r;
    }
    std::string line;
    if (lineFeed == std::string_view::npos) {
      if (pos_ == Text().size()) {
        failed_ = atEnd_ = true;
        r.status = ReadStatus::kEndOfInput;
        return r;
      }
      line = std::string(Text().substr(pos_));
      pos_ = Text().size();
      atEnd_ = true;
    } else {
      line = std::string(Text().substr(pos_, lineFeed - pos_));
      pos_ = lineFeed + 1;
      if (Text()[lineFeed] == '\r' && pos_ < Text().size() && Text()[pos_] == '\n') ++pos_;
      ++lineFeeds_;
    }
    if (asText) {
      r.status = ReadStatus::kOk;
      r.touched = true;
      r.line = line;
      return r;
    }
    const ModelParse parsed = ParseIntegerText(line, isSigned);
    if (!parsed.value) {
      r.status = ReadStatus::kEmptyLine;
      return r;
    }
    r.status = parsed.status;
    r.touched = true;
    r.integer = *parsed.value;
    return r;
  }

 private:
  std::string_view Text() const { return content_; }

  // Every CR is a line end; a LF is one unless it completes a CR LF.
  void Advance(std::size_t n) {
    for (std::size_t i = pos_; i < pos_ + n; ++i) {
      const bool afterCarriageReturn = i > 0 && content_[i - 1] == '\r';
      if (content_[i] == '\r' || (content_[i] == '\n' && !afterCarriageReturn)) ++lineFeeds_;
    }
    pos_ += n;
  }

  void Block(Read& r) {
    failed_ = true;
    r.status = ReadStatus::kBlocked;
    lastLine_ = lineFeeds_ + 1;
  }

  // The start of every value read: fails at once on a failed or finished
  // reader, else skips white space; true when pos_ is at the first
  // character of a value.
  bool StartValue(Read& r) {
    if (atEnd_ || failed_ || !open_) {
      // A closed reader with clear flags fails as at the end of a file.
      if (!open_ && !atEnd_ && !failed_) {
        failed_ = atEnd_ = true;
        r.status = ReadStatus::kEndOfInput;
        lastLine_ = lineFeeds_ + 1;
        return false;
      }
      Block(r);
      return false;
    }
    std::size_t skip = 0;
    while (pos_ + skip < Text().size() && ModelSpace(Text()[pos_ + skip])) ++skip;
    Advance(skip);
    lastLine_ = lineFeeds_ + 1;
    if (pos_ == Text().size()) {
      failed_ = atEnd_ = true;
      r.status = ReadStatus::kEndOfInput;
      return false;
    }
    return true;
  }

  std::string content_;
  bool open_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
  std::size_t pos_ = 0;
  std::uint64_t lineFeeds_ = 0;
  std::uint64_t lastLine_ = 0;
};

}  // namespace brindlevar::fuzz

#endif  // BRINDLEVAR_FUZZ_TEXT_MODEL_H
