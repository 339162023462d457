#include "number_scanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace brindlevar::number_text {
namespace {

// The character at p as the scanner's callers take it: a byte 0 to 255, or
// -1 at the end of the text.
int At(const char* p, const char* end) { return p < end ? static_cast<unsigned char>(*p) : -1; }

}  // namespace

// ---------------------------------------------------------------------------
// Stage 1: the scan. The phases only move forward, so each is one plain loop,
// and a scan that ran out of text resumes in the phase where it stopped.

const char* NumberScanner::Scan(const char* p, const char* end) {
  if (phase_ == Phase::kStart) {
    const char* stop = ScanWhole(p, end, false);
    if (stop != nullptr) return stop;
  }
  if (phase_ == Phase::kStart && p < end) {
    phase_ = Phase::kInteger;
    if (*p == '+' || *p == '-') negative_ = *p++ == '-';
  }
  if (phase_ == Phase::kInteger || phase_ == Phase::kFraction) {
    p = ScanMantissa(p, end);
    if (p == end) return p;
    if ((*p != 'e' && *p != 'E') || !anyDigit_) return p;
    phase_ = Phase::kExponentMark;
    ++p;
  }
  if (phase_ == Phase::kExponentMark && p < end) {
    phase_ = Phase::kExponentSign;
    if (*p == '+' || *p == '-') exponentNegative_ = *p++ == '-';
  }
  for (; p < end && IsDigit(*p); ++p) {
    phase_ = Phase::kExponentDigits;
    // Saturate: far beyond any double either way, and no overflow.
    if (exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (*p - '0');
  }
  return p;
}

namespace {

// The decimal digits of 0 < value < 10^19... and of 0, none.
int DecimalLength(std::uint64_t value) {
  static constexpr std::uint64_t kPowers[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000u};
  // bit_width * 1233 / 4096 is floor(log10) or one less.
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowers[guess] ? 1 : 0);
}

// Digits from q on, added to value (which wraps after 19 digits; the caller
// then gives up on it). Returns the first non-digit.
const char* AddDigits(const char* q, const char* end, std::uint64_t& value) {
  for (; q < end && IsDigit(*q); ++q) value = value * 10 + static_cast<unsigned>(*q - '0');
  return q;
}

}  // namespace

const char* NumberScanner::ScanText(const char* p, const char* end) {
  if (phase_ == Phase::kStart) {
    const char* stop = ScanWhole(p, end, true);
    if (stop != nullptr) return stop;
  }
  return Scan(p, end);
}

// The common case in one pass with the state in registers: a number that
// ends within this piece (or at its end, where the text ends), with at most 19 digits in all and at
// most 9 exponent digits, in a complete form (digits, then an exponent with digits if any). It
// leaves the scanner as the phases below would, except that it keeps no digits, which only a number
// in pieces needs. Anything else returns null, and the phases scan it from the start.
inline const char* NumberScanner::ScanWhole(const char* p, const char* end, bool textEnds) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* const first = q;
  std::uint64_t value = 0;
  q = AddDigits(q, end, value);
  std::int64_t digits = q - first;
  std::int64_t fraction = 0;
  Phase phase = Phase::kInteger;
  if (q < end && *q == '.') {
    const char* const point = ++q;
    q = AddDigits(q, end, value);
    fraction = q - point;
    digits += fraction;
    phase = Phase::kFraction;
  }
  if (digits == 0 || digits > 19) return nullptr;
  bool exponentNegative = false;
  std::int64_t exponent = 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    exponentNegative = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* const mark = q;
    for (; q < end && IsDigit(*q); ++q) exponent = exponent * 10 + (*q - '0');
    if (q == mark || q - mark > 9) return nullptr;
    phase = Phase::kExponentDigits;
  }
  // At the end of a piece the number may go on in the next one.
  if (q == end && !textEnds) return nullptr;
  phase_ = phase;
  negative_ = negative;
  anyDigit_ = true;
  exponentNegative_ = exponentNegative;
  count_ = DecimalLength(value);
  leading_ = value;
  scale_ = -fraction;
  exponent_ = exponent;
  return q;
}

// Digits with at most one point. Leading zeros only move the scale; of the
// significant digits the first kKeptDigits are kept. Inline, as the next
// one, so that Scan is one function: only Scan calls them.
inline const char* NumberScanner::ScanMantissa(const char* p, const char* end) {
  for (;;) {
    const bool fraction = phase_ == Phase::kFraction;
    if (count_ == 0) {
      const char* zeros = p;
      while (p < end && *p == '0') ++p;
      anyDigit_ = anyDigit_ || p != zeros;
      if (fraction) scale_ -= p - zeros;
    }
    const std::int64_t before = count_;
    p = ScanDigits(p, end);
    anyDigit_ = anyDigit_ || count_ != before;
    const std::int64_t kept = std::min(count_, kKeptDigits) - std::min(before, kKeptDigits);
    scale_ += fraction ? -kept : count_ - before - kept;
    if (p == end || *p != '.' || fraction) return p;
    phase_ = Phase::kFraction;
    ++p;
  }
}

// The hot loop: a run of digits, the first of them not a leading zero.
inline const char* NumberScanner::ScanDigits(const char* p, const char* end) {
  std::int64_t count = count_;
  std::uint64_t leading = leading_;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) break;
    if (count < kKeptDigits) {
      digits_[count] = *p;
      leading = leading * 10 + digit;  // wraps after 19 digits, and is then not used
    } else if (digit != 0) {
      sticky_ = true;
    }
    ++count;
  }
  count_ = count;
  leading_ = leading;
  return p;
}

// ---------------------------------------------------------------------------
// Stage 2, the kind of what was scanned (Form, the comma rule, Ending), is in
// the header: a few comparisons each, inlined where they are asked.

// ---------------------------------------------------------------------------
// Stage 3: the conversion.

namespace {

DoubleResult Overflow(bool negative) {
  const double largest = std::numeric_limits<double>::max();
  return {ReadStatus::kOutOfRange, negative ? -largest : largest};
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

inline int NumberScanner::Kept() const { return static_cast<int>(std::min(count_, kKeptDigits)); }

DoubleResult NumberScanner::ToDouble(const char* text, const char* end) const {
  const double zero = negative_ ? -0.0 : 0.0;
  if (count_ == 0) return {ReadStatus::kOk, zero};
  const std::int64_t power = scale_ + (exponentNegative_ ? -exponent_ : exponent_);
  // Up to 15 digits and a power of ten a double holds exactly: one
  // rounding, so the product or quotient is correctly rounded (Clinger's
  // fast path). It covers every number the system writes itself.
  if (count_ <= 15 && power >= -22 && power <= 22) {
    const double digits = static_cast<double>(leading_);
    const double magnitude =
        power >= 0 ? digits * kExactPowersOfTen[power] : digits / kExactPowersOfTen[-power];
    return {ReadStatus::kOk, negative_ ? -magnitude : magnitude};
  }
  const std::int64_t leading = power + Kept() - 1;  // power of ten of the first digit
  if (leading > 400) return Overflow(negative_);
  if (leading < -400) return {ReadStatus::kOk, zero};
  char canonical[kKeptDigits + 32];
  if (text != nullptr) {
    text += *text == '+' ? 1 : 0;  // from_chars takes no '+'
  } else {
    // The kept digits as an integer with an exponent; a dropped nonzero
    // digit becomes one more digit 1.
    char* p = canonical;
    if (negative_) *p++ = '-';
    std::memcpy(p, digits_, static_cast<std::size_t>(Kept()));
    p += Kept();
    if (sticky_) *p++ = '1';
    *p++ = 'e';
    p = std::to_chars(p, canonical + sizeof canonical, power - (sticky_ ? 1 : 0)).ptr;
    text = canonical;
    end = p;
  }
  double value = 0.0;
  const auto result = std::from_chars(text, end, value);
  // libstdc++ reports both overflow and underflow to zero as out of range.
  if (result.ec == std::errc::result_out_of_range) {
    return leading > 0 ? Overflow(negative_) : DoubleResult{ReadStatus::kOk, zero};
  }
  if (result.ec != std::errc() || result.ptr != end) return {ReadStatus::kNotANumber, 0.0};
  return {ReadStatus::kOk, value};
}

inline bool NumberScanner::Magnitude(std::uint64_t limit, std::uint64_t& magnitude) const {
  if (count_ > 10) return false;
  magnitude = leading_;
  return magnitude <= limit;
}

ReadStatus NumberScanner::ToInteger(std::uint32_t& target) const {
  std::uint64_t magnitude = 0;
  if (!Magnitude(0xFFFFFFFFu, magnitude)) {
    target = std::numeric_limits<std::uint32_t>::max();
    return ReadStatus::kOutOfRange;
  }
  const auto value = static_cast<std::uint32_t>(magnitude);
  target = negative_ ? 0u - value : value;
  return negative_ && value != 0 ? ReadStatus::kNegative : ReadStatus::kOk;
}

ReadStatus NumberScanner::ToInteger(std::int32_t& target) const {
  std::uint64_t magnitude = 0;
  if (!Magnitude(negative_ ? 0x80000000u : 0x7FFFFFFFu, magnitude)) {
    target = negative_ ? std::numeric_limits<std::int32_t>::min()
                       : std::numeric_limits<std::int32_t>::max();
    return ReadStatus::kOutOfRange;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  target = static_cast<std::int32_t>(negative_ ? -value : value);
  return ReadStatus::kOk;
}

// ---------------------------------------------------------------------------
// The three stages on a text held whole in memory.

namespace {

template <typename Target>
ReadStatus ParseInteger(std::string_view text, Target& target) {
  if (text.find('\0') != std::string_view::npos) return ReadStatus::kBinaryData;
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i == text.size()) return ReadStatus::kEndOfInput;
  NumberScanner number;
  const char* end = text.data() + text.size();
  const char* stop = number.ScanText(text.data() + i, end);
  const ReadStatus form = IntegerEnding(number, At(stop, end), [&] { return At(stop + 1, end); });
  if (form == ReadStatus::kOk) return number.ToInteger(target);
  target = 0;
  return form;
}

}  // namespace

ReadStatus ParseIntegerText(std::string_view text, std::uint32_t& target) {
  return ParseInteger(text, target);
}

ReadStatus ParseIntegerText(std::string_view text, std::int32_t& target) {
  return ParseInteger(text, target);
}

ReadStatus ParseDoubleText(std::string_view text, double& target) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && IsSpace(*p)) ++p;
  if (p == end) return ReadStatus::kEndOfInput;
  NumberScanner number;
  const char* stop = number.ScanText(p, end);
  const int c = At(stop, end);
  if (c == '\0') return ReadStatus::kBinaryData;
  ReadStatus status = number.Form(false);
  if (status == ReadStatus::kOk) {
    status = Ending(number, c, [&] { return At(stop + 1, end); });
  }
  if (status != ReadStatus::kOk) {
    target = 0.0;
    return status;
  }
  const DoubleResult result = number.ToDouble(p, stop);
  target = result.value;
  return result.status;
}

}  // namespace brindlevar::number_text
