#include "textio/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

namespace brindlevar {
namespace {

// __extension__ keeps -Wpedantic quiet about the GCC 128-bit type.
__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint32_t kSixDigitLow = 100000;
constexpr std::uint32_t kSixDigitHigh = 1000000;

// 10^q for the scaling step, as a 64-bit significand truncated toward zero
// and a binary exponent: 10^q ~ mantissa * 2^binaryExponent, with
// mantissa <= exact < mantissa + 1. Truncation (never rounding up) is what
// makes the error bound in ScaleToSixDigits one-sided.
struct PowerOfTen {
  std::uint64_t mantissa;
  std::int32_t binaryExponent;
};

// q = 5 - k with k the decimal exponent of a double ([-324, 308]) and one
// step of correction either way.
constexpr int kMinPower = -310;
constexpr int kMaxPower = 330;

// Just enough unsigned big-integer arithmetic to build the table once.
class BigNumber {
 public:
  constexpr explicit BigNumber(std::uint32_t value) : limbs_{value} {}

  constexpr void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  constexpr int BitLength() const {
    std::size_t top = limbs_.size();
    while (top > 0 && limbs_[top - 1] == 0) --top;
    if (top == 0) return 0;
    // bit_width is the argument's unsigned type before C++23 (LWG 3656), int after.
    return static_cast<int>(32 * (top - 1)) + static_cast<int>(std::bit_width(limbs_[top - 1]));
  }

  constexpr bool Bit(int index) const {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  constexpr void SetBit(int index) {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    if (limbs_.size() <= limb) limbs_.resize(limb + 1, 0);
    limbs_[limb] |= 1u << (index % 32);
  }

  // Floor division; floor(floor(x / a) / b) = floor(x / (a * b)) lets a
  // chain of these give each quotient exactly.
  constexpr void DivideBy(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
  }

  // The 64 bits from the leading one downward (zero-filled below bit 0).
  constexpr std::uint64_t TopBits() const {
    const int length = BitLength();
    std::uint64_t result = 0;
    for (int i = 0; i < 64; ++i) {
      const int index = length - 1 - i;
      result = (result << 1) | ((index >= 0 && Bit(index)) ? 1u : 0u);
    }
    return result;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

class PowerTable {
 public:
  constexpr PowerTable() {
    // Non-negative powers: 10^q = 5^q * 2^q; keep the top 64 bits of 5^q.
    BigNumber five(1);
    for (int q = 0; q <= kMaxPower; ++q) {
      const int length = five.BitLength();
      entries_[Index(q)] = {five.TopBits(), length - 64 + q};
      five.MultiplyBy(5);
    }
    // Negative powers: 10^-j = 2^-j / 5^j, from floor(2^kReciprocalBits / 5^j)
    // by repeated division by 5. Its top 64 bits are floor(2^(L+63) / 5^j)
    // with L the bit length of 5^j, so every entry is truncated as above.
    constexpr int kReciprocalBits = 800;  // past the 720 bits of 5^310, plus 64
    BigNumber reciprocal(0);
    reciprocal.SetBit(kReciprocalBits);
    for (int j = 1; j <= -kMinPower; ++j) {
      reciprocal.DivideBy(5);
      const int length = reciprocal.BitLength();
      entries_[Index(-j)] = {reciprocal.TopBits(), length - 64 - kReciprocalBits - j};
    }
  }

  constexpr const PowerOfTen& Get(int q) const { return entries_[Index(q)]; }

 private:
  static constexpr std::size_t Index(int q) { return static_cast<std::size_t>(q - kMinPower); }
  std::array<PowerOfTen, kMaxPower - kMinPower + 1> entries_{};
};

// Built by the compiler: no guard on first use, nothing to run at start.
constexpr PowerTable kPowers;

// floor(log10(2^b)) for every b in [-1074, 1023], the binary exponents of
// doubles with subnormals normalized: 315653 / 2^20 is close enough to
// log10(2) that this is the exact floor over that range.
constexpr int FloorLog10OfPowerOfTwo(int b) { return (b * 315653) >> 20; }

// The smallest e of value = m * 2^e with 2^52 <= m < 2^53: a subnormal's.
constexpr int kMinBinaryExponent = -1074 - 52;
constexpr int kMaxBinaryExponent = 2046 - 1075;
// V * 2^64 = (m * scale) >> kScaleShift; see ScaleTable.
constexpr int kScaleShift = 30;

// For each binary exponent e, with k0 = floor(log10(2^(e+52))), the factor
// scale(e) = floor(10^(5-k0) * 2^(e + 64 + kScaleShift)) that takes m to
// V * 2^64 with V = value * 10^(5-k0), by one multiply and a fixed shift.
// As 2^(e+52) <= value < 2^(e+53), V lies in [10^5, 2 * 10^6) and scale(e)
// in [2^57, 2^63): a 64-bit factor, exact to 57 bits or more. Each is the
// power table's entry shifted right, and floor(floor(x) / 2^j) =
// floor(x / 2^j), so it too is truncated, never rounded up. Beside it is
// floor(scale(e) / 10) = floor(10^(4-k0) * 2^(e + 64 + kScaleShift)),
// truncated in the same way, for values with one more digit before the point.
class ScaleTable {
 public:
  constexpr ScaleTable() {
    for (int e = kMinBinaryExponent; e <= kMaxBinaryExponent; ++e) {
      const PowerOfTen& p = kPowers.Get(5 - FloorLog10OfPowerOfTwo(e + 52));
      // 10^q = mantissa * 2^binaryExponent, so the factor is mantissa shifted
      // left by e + 64 + kScaleShift + binaryExponent, which is never positive.
      const int right = -(e + 64 + kScaleShift + p.binaryExponent);
      if (right < 0 || right > 63) throw "the fixed shift does not fit every exponent";
      const std::uint64_t scale = p.mantissa >> right;
      scales_[static_cast<std::size_t>(e - kMinBinaryExponent)] = {scale, scale / 10};
    }
  }

  // decade 0 for 10^(5-k0), 1 for 10^(4-k0).
  constexpr std::uint64_t Get(int e, std::uint64_t decade) const {
    return scales_[static_cast<std::size_t>(e - kMinBinaryExponent)][decade];
  }

 private:
  std::array<std::array<std::uint64_t, 2>, kMaxBinaryExponent - kMinBinaryExponent + 1> scales_{};
};

constexpr ScaleTable kScales;

// Finds n, the value rounded to six significant digits (100000 <= n < 10^6),
// and k, the decimal exponent of the rounded value, for value = m * 2^e with
// 2^52 <= m < 2^53. Returns false whenever the product cannot decide: a
// scaled value within the factor's error of a rounding boundary, which takes
// in every exact tie, or of 10^5 or 10^6. The caller then converts exactly.
bool ScaleToSixDigits(std::uint64_t m, int e, int& k, std::uint32_t& n) {
  const int k0 = FloorLog10OfPowerOfTwo(e + 52);
  // V = value * 10^(5-k0) lies in [10^5, 2 * 10^6) (see ScaleTable). Its
  // integer part decides whether it has a seventh digit before the point;
  // if so, V/10 is taken instead, with the factor for one decade less. Both
  // products are formed at once and one is selected, not branched to: which
  // one is a coin toss from one value to the next.
  const Uint128 tenths = (static_cast<Uint128>(m) * kScales.Get(e, 1)) >> kScaleShift;
  const Uint128 units = (static_cast<Uint128>(m) * kScales.Get(e, 0)) >> kScaleShift;
  const std::uint64_t seven = (kSixDigitHigh - 1 - static_cast<std::uint64_t>(units >> 64)) >> 63;
  // V * 2^64 (or V/10 * 2^64), truncated: the integer digits in whole, the
  // fraction below. The factor is less than one unit below the exact one
  // and the shift drops less than one unit, so the exact product lies in
  // [scaled, scaled + slack).
  const Uint128 scaled = seven != 0 ? tenths : units;
  constexpr std::uint64_t slack = (std::uint64_t{1} << (53 - kScaleShift)) + 2;
  const auto whole = static_cast<std::uint64_t>(scaled >> 64);
  const auto fraction = static_cast<std::uint64_t>(scaled);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  // Undecided: V so close below 10^6 that it may have a seventh digit, V/10
  // truncated below 10^5, or the fraction within the error of one half.
  const bool nearMillion = whole == kSixDigitHigh - 1 && fraction >= 0 - slack;
  if (nearMillion || whole < kSixDigitLow || kHalf - fraction < slack) return false;
  n = static_cast<std::uint32_t>(whole) + (fraction > kHalf ? 1 : 0);
  k = k0 + static_cast<int>(seven);
  if (n == kSixDigitHigh) {
    n = kSixDigitLow;
    ++k;
  }
  return true;
}

constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// The six digits of 100000 <= n < 10^6 as the values 0 to 9 in the low six
// bytes of a word, the first digit in the lowest byte, computed in a
// register: the text is never stored in pieces and read back whole (a load
// the processor cannot forward from the pieces). Three two-digit parts go
// into 16-bit lanes; x * 103 >> 10 is x / 10 for x < 100 and stays within
// its lane, so one multiply splits all three into tens and units.
std::uint64_t DigitValues(std::uint32_t n) {
  const std::uint32_t high = n / 10000;
  const std::uint32_t low4 = n - high * 10000;
  const std::uint32_t middle = low4 / 100;
  const std::uint64_t lanes =
      std::uint64_t{high} | std::uint64_t{middle} << 16 | std::uint64_t{low4 - middle * 100} << 32;
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x0000'000F'000F'000F;
  return tens | (lanes - 10 * tens) << 8;
}

// Eight characters as one word, the first in the lowest byte.
void StoreWord(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * i));
  } else {
    std::memcpy(out, &word, 8);
  }
}

// Writes the rounded value n * 10^(k-5). Every store has a fixed size; text
// past the returned length is scratch, and every store stays within
// kMaxDoubleTextLength. The fixed notation has no branch on k, as values
// around 1 often alternate between "0.x" and "x.y".
std::size_t WriteRounded(bool negative, std::uint32_t n, int k, char* out) {
  // The six digits in the word's low six bytes, the high two zero.
  const std::uint64_t values = DigitValues(n);
  const std::uint64_t digits = values + 0x0000'3030'3030'3030;
  // Digits up to the last nonzero one: the byte of the highest set bit of
  // the digit values (the first digit is never zero).
  const int significant = (static_cast<int>(std::bit_width(values)) + 7) / 8;

  char* p = out;
  *p = '-';
  p += negative ? 1 : 0;
  if (k >= -4 && k < 6) {
    // k < 0: "0." and -k-1 zeros, then the digits. k >= 0: the digits with
    // a point after the first k+1 of them, and no point when nothing
    // follows it. The point and the digits after it are written either way;
    // for k < 0 they land past the text.
    // Arithmetic again, not conditions, for the same reason as above.
    const int small = static_cast<int>(static_cast<unsigned>(k) >> 31);  // 1 or 0
    const int large = 1 - small;
    StoreWord(p, 0x3030'3030'3030'2e30);  // "0.000000"
    const int lead = small * (1 - k);
    StoreWord(p + lead, digits);
    const int point = small * (lead + significant) + large * (k + 1);
    p[point] = '.';
    StoreWord(p + point + 1, digits >> (large * 8 * point));
    // With k >= 0: the point, and the digits after it, only when some follow.
    const int fractional = static_cast<int>(static_cast<unsigned>(point - significant) >> 31);
    const int length =
        small * (lead + significant) + large * (point + fractional * (significant - point + 1));
    return static_cast<std::size_t>(p - out + length);
  }
  p[0] = static_cast<char>(digits);
  p[1] = '.';
  StoreWord(p + 2, digits >> 8);
  p += significant > 1 ? significant + 1 : 1;
  p[0] = 'e';
  p[1] = k < 0 ? '-' : '+';
  const unsigned x = static_cast<unsigned>(k < 0 ? -k : k);  // at most 324
  p[2] = static_cast<char>('0' + x / 100);
  std::memcpy(p + 3, &kDigitPairs[2 * (x % 100)], 2);
  return static_cast<std::size_t>(p + 5 - out);
}

std::size_t WriteWord(const char* word, char* out) {
  const std::size_t length = std::strlen(word);
  std::memcpy(out, word, length);
  return length;
}

}  // namespace

namespace detail {

std::size_t FormatDoubleByToChars(double value, char* out) {
  return FormatDoubleDigits(value, 6, out);
}

}  // namespace detail

std::size_t FormatDoubleDigits(double value, int digits, char* out) {
  if (value != value) return WriteWord("nan", out);
  char text[kMaxDoubleTextLength];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  const std::size_t length = static_cast<std::size_t>(result.ptr - text);
  // to_chars writes printf's two-digit exponent; widen it to three digits.
  const char* mark = static_cast<const char*>(std::memchr(text, 'e', length));
  if (mark == nullptr) {
    std::memcpy(out, text, length);
    return length;
  }
  const std::size_t head = static_cast<std::size_t>(mark - text) + 2;  // through the sign
  const std::size_t exponentDigits = length - head;
  std::memcpy(out, text, head);
  std::size_t written = head;
  for (std::size_t i = exponentDigits; i < 3; ++i) out[written++] = '0';
  std::memcpy(out + written, text + head, exponentDigits);
  return written + exponentDigits;
}

std::size_t FormatDouble(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

  if (biased == 0x7ff) {
    if (fraction != 0) return WriteWord("nan", out);
    return WriteWord(negative ? "-inf" : "inf", out);
  }
  if (biased == 0 && fraction == 0) return WriteWord(negative ? "-0" : "0", out);

  std::uint64_t m;
  int e;
  if (biased != 0) {
    m = fraction | (std::uint64_t{1} << 52);
    e = biased - 1075;
  } else {
    // Subnormal: normalize so that the error bound below holds unchanged.
    const int shift = std::countl_zero(fraction) - 11;
    m = fraction << shift;
    e = -1074 - shift;
  }
  int k = 0;
  std::uint32_t n = 0;
  if (!ScaleToSixDigits(m, e, k, n)) return detail::FormatDoubleByToChars(value, out);
  return WriteRounded(negative, n, k, out);
}

std::size_t FormatUnsigned(std::uint32_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + 10, value).ptr - out);
}

std::size_t FormatInt(std::int32_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + 11, value).ptr - out);
}

}  // namespace brindlevar
