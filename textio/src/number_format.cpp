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
  explicit BigNumber(std::uint32_t value) : limbs_{value} {}

  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  int BitLength() const {
    std::size_t top = limbs_.size();
    while (top > 0 && limbs_[top - 1] == 0) --top;
    if (top == 0) return 0;
    // bit_width is the argument's unsigned type before C++23 (LWG 3656), int after.
    return static_cast<int>(32 * (top - 1)) + static_cast<int>(std::bit_width(limbs_[top - 1]));
  }

  bool Bit(int index) const {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  void SetBit(int index) {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    if (limbs_.size() <= limb) limbs_.resize(limb + 1, 0);
    limbs_[limb] |= 1u << (index % 32);
  }

  void ShiftLeftOne() {
    std::uint32_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }

  bool NotLessThan(const BigNumber& other) const {
    const std::size_t n = std::max(limbs_.size(), other.limbs_.size());
    for (std::size_t i = n; i-- > 0;) {
      const std::uint32_t a = i < limbs_.size() ? limbs_[i] : 0;
      const std::uint32_t b = i < other.limbs_.size() ? other.limbs_[i] : 0;
      if (a != b) return a > b;
    }
    return true;
  }

  // Requires *this >= other.
  void Subtract(const BigNumber& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow -
                       (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(d);
    }
  }

  // The 64 bits from the leading one downward (zero-filled below bit 0).
  std::uint64_t TopBits() const {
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
  PowerTable() {
    // Non-negative powers: 10^q = 5^q * 2^q; keep the top 64 bits of 5^q.
    BigNumber five(1);
    for (int q = 0; q <= kMaxPower; ++q) {
      const int length = five.BitLength();
      entries_[Index(q)] = {five.TopBits(), length - 64 + q};
      five.MultiplyBy(5);
    }
    // Negative powers: 10^-j = 2^-j / 5^j, with floor(2^(L+63) / 5^j) taken
    // by long division, where L is the bit length of 5^j. The quotient lies
    // in [2^63, 2^64) because 2^(L-1) < 5^j < 2^L.
    BigNumber divisor(5);
    for (int j = 1; j <= -kMinPower; ++j) {
      const int length = divisor.BitLength();
      BigNumber remainder(0);
      remainder.SetBit(length);
      remainder.Subtract(divisor);
      std::uint64_t quotient = 1;
      for (int i = 0; i < 63; ++i) {
        remainder.ShiftLeftOne();
        quotient <<= 1;
        if (remainder.NotLessThan(divisor)) {
          remainder.Subtract(divisor);
          quotient |= 1;
        }
      }
      entries_[Index(-j)] = {quotient, -(length + 63) - j};
      divisor.MultiplyBy(5);
    }
  }

  const PowerOfTen& Get(int q) const { return entries_[Index(q)]; }

 private:
  static std::size_t Index(int q) { return static_cast<std::size_t>(q - kMinPower); }
  std::array<PowerOfTen, kMaxPower - kMinPower + 1> entries_{};
};

const PowerTable& Powers() {
  static const PowerTable table;
  return table;
}

// Finds N, the value rounded to six significant digits (100000 <= N < 10^6),
// and k, the decimal exponent of the rounded value, for value = m * 2^e.
// Returns false whenever the 128-bit product cannot decide: a scaled value
// too close to a rounding boundary, a possible exact tie, or a value too
// close to a power of ten to fix k. The caller then converts exactly.
bool ScaleToSixDigits(std::uint64_t m, int e, int& k, std::uint32_t& n) {
  const PowerTable& powers = Powers();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int q = 5 - k;
    if (q < kMinPower || q > kMaxPower) return false;
    const PowerOfTen& p = powers.Get(q);
    // value * 10^q lies in [low, low + m] * 2^-shift because the table
    // entry is at most one unit below the exact significand.
    const int shift = -(e + p.binaryExponent);
    if (shift < 64 || shift > 126) return false;
    const Uint128 low = static_cast<Uint128>(m) * p.mantissa;
    const Uint128 high = low + m;
    const Uint128 integerLow = low >> shift;
    const Uint128 integerHigh = high >> shift;
    if (integerHigh >= kSixDigitHigh) {
      if (integerLow < kSixDigitHigh) return false;
      ++k;
      continue;
    }
    if (integerLow < kSixDigitLow) {
      if (integerHigh >= kSixDigitLow) return false;
      --k;
      continue;
    }
    const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    const Uint128 mask = (static_cast<Uint128>(1) << shift) - 1;
    const Uint128 roundedLow = (low + half) >> shift;
    const Uint128 roundedHigh = (high + half) >> shift;
    if (roundedLow != roundedHigh) return false;
    if (((low + half) & mask) == 0) return false;  // maybe an exact tie
    n = static_cast<std::uint32_t>(roundedLow);
    if (n == kSixDigitHigh) {
      n = kSixDigitLow;
      ++k;
    }
    return true;
  }
  return false;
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

// Writes the rounded value n * 10^(k-5). Digits are moved in fixed 8-byte
// copies (the text after them is overwritten or lies past the returned
// length), which keeps variable-length memcpy calls out of the hot path;
// every store stays within kMaxDoubleTextLength.
std::size_t WriteRounded(bool negative, std::uint32_t n, int k, char* out) {
  // Six digits, then padding that the fixed-size copies may read.
  char digits[16] = {};
  std::memcpy(digits, &kDigitPairs[2 * (n / 10000)], 2);
  std::memcpy(digits + 2, &kDigitPairs[2 * (n / 100 % 100)], 2);
  std::memcpy(digits + 4, &kDigitPairs[2 * (n % 100)], 2);
  int significant = 6;
  if (n % 100 == 0) significant = 4;
  if (significant == 6 && n % 10 == 0) significant = 5;
  if (significant == 4) {
    if (n % 10000 == 0) significant = 2;
    if (significant == 4 && n % 1000 == 0) significant = 3;
    if (significant == 2 && n % 100000 == 0) significant = 1;
  }

  char* p = out;
  *p = '-';
  p += negative ? 1 : 0;
  if (k >= -4 && k < 6) {
    if (k >= 0) {
      std::memcpy(p, digits, 8);
      p += k + 1;
      if (significant > k + 1) {
        *p = '.';
        std::memcpy(p + 1, digits + k + 1, 8);
        p += 1 + significant - (k + 1);
      }
    } else {
      // "0.0000" then the digits after -k-1 zeros.
      std::memcpy(p, "0.000000", 8);
      p += 2 + (-k - 1);
      std::memcpy(p, digits, 8);
      p += significant;
    }
  } else {
    p[0] = digits[0];
    p[1] = '.';
    std::memcpy(p + 2, digits + 1, 8);
    p += significant > 1 ? significant + 1 : 1;
    p[0] = 'e';
    p[1] = k < 0 ? '-' : '+';
    const unsigned x = static_cast<unsigned>(k < 0 ? -k : k);  // at most 324
    p[2] = static_cast<char>('0' + x / 100);
    std::memcpy(p + 3, &kDigitPairs[2 * (x % 100)], 2);
    p += 5;
  }
  return static_cast<std::size_t>(p - out);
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
  // floor(log10(2^(e+52))); 315653 / 2^20 approximates log10(2) closely
  // enough for every binary exponent of a double. The true decimal exponent
  // is this or one more; ScaleToSixDigits corrects it.
  int k = ((e + 52) * 315653) >> 20;
  std::uint32_t n;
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
