#include "textio/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "support/reference_text.h"
#include "support/six_digit_ties.h"

namespace brindlevar {
namespace {

using testing::WidenedPrintfG6;

std::string Format(double value) {
  char text[kMaxDoubleTextLength];
  return {text, FormatDouble(value, text)};
}

std::string FormatByToChars(double value) {
  char text[kMaxDoubleTextLength];
  return {text, detail::FormatDoubleByToChars(value, text)};
}

struct FormatCase {
  double value;
  const char* text;
};

TEST(FormatDoubleTest, ExactText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "nan"},
      {1e6, "1e+006"},
      {1.5e-17, "1.5e-017"},
      {1e100, "1e+100"},
      {DBL_MIN, "2.22507e-308"},
      {DBL_MAX, "1.79769e+308"},
      {std::nextafter(0.0, 1.0), "4.94066e-324"},
      {-1e-5, "-1e-005"},
      {0.0001, "0.0001"},
      {0.000123456789, "0.000123457"},
      {100000.0, "100000"},
      {123456.0, "123456"},
      {1234567.0, "1.23457e+006"},
      {999999.4, "999999"},
      {999999.5, "1e+006"},     // rounds up to one million: exponential
      {9.999996e-5, "0.0001"},  // rounds up to 10^-4: fixed
      {9.9999949e-5, "9.99999e-005"},
      {1.0000001, "1"},      // differs in the eighth digit only
      {123456.5, "123456"},  // exact tie: to the even sixth digit
      {123457.5, "123458"},
      {1234565000.0, "1.23456e+009"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333"},
      {-2.0 / 3.0, "-0.666667"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format(c.value), c.text);
    EXPECT_EQ(FormatByToChars(c.value), c.text);
  }
}

TEST(FormatIntegerTest, ExactText) {
  char text[16];
  const struct {
    std::uint32_t value;
    const char* text;
  } unsignedCases[] = {{0u, "0"}, {7u, "7"}, {4294967295u, "4294967295"}};
  for (const auto& c : unsignedCases) {
    EXPECT_EQ(std::string(text, FormatUnsigned(c.value, text)), c.text);
  }
  const struct {
    std::int32_t value;
    const char* text;
  } intCases[] = {{0, "0"}, {-5, "-5"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : intCases) {
    EXPECT_EQ(std::string(text, FormatInt(c.value, text)), c.text);
  }
}

#ifdef BRINDLEVAR_SLOW_TESTS
constexpr int kScale = 20;
#else
constexpr int kScale = 1;
#endif

// Both the fast scaling and the exact fallback against the C library over
// the whole range: random bit patterns, the neighbourhood of every power of
// ten, and values at and next to halfway points between six-digit results.
class FormatDifferentialTest : public ::testing::Test {
 protected:
  void Check(double value) {
    ++checked_;
    const std::string expected = WidenedPrintfG6(value);
    const std::string fast = Format(value);
    const std::string exact = FormatByToChars(value);
    if (fast != expected || exact != expected) {
      if (++mismatches_ <= 20) {
        ADD_FAILURE() << std::hexfloat << value << ": fast " << fast << ", exact " << exact
                      << ", expected " << expected;
      }
    }
  }
  long checked_ = 0;
  int mismatches_ = 0;
};

TEST_F(FormatDifferentialTest, RandomBitPatterns) {
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 200000 * kScale; ++i) Check(std::bit_cast<double>(random()));
  EXPECT_EQ(mismatches_, 0) << "of " << checked_;
}

TEST_F(FormatDifferentialTest, NearPowersOfTen) {
  const int steps = 10 * kScale;
  for (int k = -324; k <= 308; ++k) {
    const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    double up = power, down = power;
    for (int i = 0; i < steps; ++i) {
      Check(up);
      Check(-down);
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0);
    }
    // The last values that round down to, and the first that round up to,
    // the power of ten at six digits.
    const double edge = std::strtod(("9.999995e" + std::to_string(k - 1)).c_str(), nullptr);
    double value = edge;
    for (int i = 0; i < steps; ++i) value = std::nextafter(value, 0.0);
    for (int i = 0; i < 2 * steps; ++i) {
      Check(value);
      value = std::nextafter(value, INFINITY);
    }
  }
  EXPECT_EQ(mismatches_, 0) << "of " << checked_;
}

TEST_F(FormatDifferentialTest, HalfwayPoints) {
  std::mt19937_64 random(77);
  for (int i = 0; i < 40000 * kScale; ++i) {
    const int digits = 100000 + static_cast<int>(random() % 900000);
    const int exponent = static_cast<int>(random() % 640) - 330;
    // d.ddddd5 * 10^exponent: the double nearest to it and its neighbours.
    const std::string text = std::to_string(digits) + "5e" + std::to_string(exponent - 6);
    const double near = std::strtod(text.c_str(), nullptr);
    Check(near);
    Check(std::nextafter(near, 0.0));
    Check(std::nextafter(near, INFINITY));
    // Exact ties, representable when the integer fits in 53 bits.
    const double tie = (digits * 10.0 + 5.0) * std::pow(10.0, static_cast<int>(random() % 10));
    Check(tie);
    Check(-tie);
    // Exact ties below one: (2n+1) / 2^j with a short binary fraction.
    const int j = 1 + static_cast<int>(random() % 20);
    Check(std::ldexp(static_cast<double>(2 * (random() % 2000000) + 1), -j));
  }
  EXPECT_EQ(mismatches_, 0) << "of " << checked_;
}

TEST_F(FormatDifferentialTest, SubnormalsAndSmallIntegers) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000 * kScale; ++i) {
    Check(std::bit_cast<double>(random() & ((std::uint64_t{1} << 52) - 1)));
    Check(static_cast<double>(random() % 100000000));
  }
  EXPECT_EQ(mismatches_, 0) << "of " << checked_;
}

// Every double that lies exactly halfway between two six-digit results
// (see ForEachSixDigitTie), which the C library rounds to the even sixth
// digit: all of the 1.1 million below 10^6, and of the 12 million integers
// above, a spread of N for every power of ten here and all of them in the
// slow build (the differential runner in bench/ also takes all of them).
TEST_F(FormatDifferentialTest, EveryExactTie) {
#ifdef BRINDLEVAR_SLOW_TESTS
  constexpr std::uint64_t kIntegerStride = 1;
#else
  constexpr std::uint64_t kIntegerStride = 61;
#endif
  long ties = 0;
  testing::ForEachSixDigitTie(kIntegerStride, [&](double value) {
    Check(ties % 16 == 0 ? -value : value);
    ++ties;
  });
  EXPECT_EQ(mismatches_, 0) << "of " << checked_;
  // 900000 ties from 100000.5 to 999999.5 alone: the enumeration ran.
  EXPECT_GT(ties, 900000);
}

}  // namespace
}  // namespace brindlevar
