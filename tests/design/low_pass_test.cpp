// Windowed-sinc low-pass design: shape, rounding, file format and a golden
// comparison against a long double computation of the same formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"
#include "support/reference_kernel.h"
#include "support/reference_text.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadFile;
using testing::ReadLines;
using testing::ReadValues;
using testing::ReferenceBlackmanLowPass;
using testing::Round6;
using testing::Sum;
using testing::WidenedPrintfG6;

double SumOfMagnitudes(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += std::fabs(v);
  return sum;
}

std::size_t IndexOfLargest(const std::vector<double>& values) {
  return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

class LowPassTest : public DesignDirTest {
 protected:
  DesignResult Design(std::uint32_t m, double cutoff, const std::string& output,
                      const std::string& scratch = "TempFile.txt") {
    designer_.SetLength(m);
    return designer_.DesignLowPass(cutoff, output.c_str(), scratch.c_str());
  }
  KernelDesigner designer_;
};

TEST_F(LowPassTest, EvenLengthIsSymmetricWithResidueEnds) {
  ASSERT_TRUE(Design(4, 0.1, "LowPass.txt").ok());
  const std::vector<std::string> lines = ReadLines("LowPass.txt");
  const std::vector<double> kernel = ReadValues("LowPass.txt");
  const std::vector<double> raw = ReadValues("TempFile.txt");
  ASSERT_EQ(kernel.size(), 5u);
  ASSERT_EQ(raw.size(), 5u);

  for (const auto* values : {&kernel, &raw}) {
    const std::vector<double>& v = *values;
    EXPECT_EQ(v[1], v[3]);
    EXPECT_EQ(IndexOfLargest(v), 2u);
    // The window's ends are zero only in exact arithmetic.
    for (std::size_t end : {std::size_t{0}, std::size_t{4}}) {
      EXPECT_NE(v[end], 0.0) << "index " << end;
      EXPECT_LT(std::fabs(v[end]), 1e-16) << "index " << end;
    }
  }
  // Written in exponential notation with a three-digit exponent, e.g. "6.41945e-018".
  for (const std::string& end : {lines[0], lines[4]}) {
    EXPECT_EQ(end, WidenedPrintfG6(std::strtod(end.c_str(), nullptr)));
    EXPECT_NE(end.find("e-0"), std::string::npos) << end;
  }

  EXPECT_NEAR(Sum(kernel), 1.0, 1e-5 * SumOfMagnitudes(kernel));
  EXPECT_GT(Sum(raw), 1.0);
  // The kernel is the scratch file as read back, scaled by its sum in reading
  // order, then rounded once more.
  const double scale = 1.0 / Sum(raw);
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    EXPECT_EQ(kernel[i], Round6(scale * raw[i])) << "index " << i;
  }
}

TEST_F(LowPassTest, OddLengthPeaksBelowTheMiddleAndIsAsymmetric) {
  ASSERT_TRUE(Design(5, 0.1, "LowPass.txt").ok());
  const std::vector<double> kernel = ReadValues("LowPass.txt");
  ASSERT_EQ(kernel.size(), 6u);
  EXPECT_EQ(IndexOfLargest(kernel), 2u);
  EXPECT_NE(kernel[1], kernel[4]);
  EXPECT_NE(kernel[2], kernel[3]);
  EXPECT_NEAR(Sum(kernel), 1.0, 1e-5 * SumOfMagnitudes(kernel));
}

TEST_F(LowPassTest, NegativeCutoffWritesTheSameKernelFile) {
  struct Case {
    std::uint32_t m;
    double cutoff;
  };
  for (const Case& c : {Case{4, 0.1}, Case{5, 0.1}, Case{50, 0.23}, Case{31, 0.4}}) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " cutoff=" + std::to_string(c.cutoff));
    ASSERT_TRUE(Design(c.m, c.cutoff, "Positive.txt").ok());
    ASSERT_TRUE(Design(c.m, -c.cutoff, "Negative.txt").ok());
    EXPECT_EQ(ReadFile("Positive.txt"), ReadFile("Negative.txt"));
    EXPECT_LT(Sum(ReadValues("TempFile.txt")), 0.0);  // the raw coefficients did change sign
  }
}

TEST_F(LowPassTest, RedesignReplacesTheWholeFile) {
  ASSERT_TRUE(Design(4, 0.1, "Fresh.txt", "FreshTemp.txt").ok());
  ASSERT_TRUE(Design(8, 0.3, "LowPass.txt").ok());
  ASSERT_TRUE(Design(4, 0.1, "LowPass.txt").ok());
  EXPECT_EQ(ReadFile("LowPass.txt"), ReadFile("Fresh.txt"));
  EXPECT_EQ(ReadFile("TempFile.txt"), ReadFile("FreshTemp.txt"));
}

TEST_F(LowPassTest, EveryLineIsOneNumberEndedByCrLf) {
  ASSERT_TRUE(Design(12, 0.2, "LowPass.txt").ok());
  const std::string bytes = ReadFile("LowPass.txt");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 13);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 13);
  // Each line is the six-digit text of its own value: trailing zeros
  // dropped, exponents of three digits.
  for (const std::string& line : ReadLines("LowPass.txt")) {
    EXPECT_EQ(line, WidenedPrintfG6(std::strtod(line.c_str(), nullptr)));
  }
}

TEST_F(LowPassTest, AgreesWithLongDoubleReference) {
  struct Case {
    std::uint32_t m;
    double cutoff;
  };
  const Case cases[] = {{4, 0.1},   {4, 0.3},    {5, 0.1},     {5, 0.45}, {50, 0.02},
                        {50, 0.25}, {299, 0.01}, {299, 0.123}, {2, 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " cutoff=" + std::to_string(c.cutoff));
    ASSERT_TRUE(Design(c.m, c.cutoff, "LowPass.txt").ok());
    const std::vector<double> kernel = ReadValues("LowPass.txt");
    // The same windowed sinc computed independently, in long double, with
    // the designer's decimal for 2π.
    const std::vector<long double> reference =
        ReferenceBlackmanLowPass<long double>(c.m, c.cutoff, 6.2831853L);
    ASSERT_EQ(kernel.size(), reference.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      // Two six-digit roundings and a scale from rounded values.
      const long double tolerance = 3e-5L * std::fabs(reference[i]) + 1e-12L;
      // EXPECT_NEAR compares in double; the digits the reference loses there
      // lie far below the tolerance.
      EXPECT_NEAR(kernel[i], static_cast<double>(reference[i]), static_cast<double>(tolerance))
          << "index " << i;
    }
  }
}

}  // namespace
}  // namespace brindlevar
