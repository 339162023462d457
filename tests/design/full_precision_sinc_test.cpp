// The full-precision windowed sinc: every type and window against an
// independent design (scipy.signal.firwin), and the inputs it refuses.
#include "design/full_precision_sinc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "full_precision_golden.h"

namespace brindlevar {
namespace {

// Checks the full-precision design in three ways: against stored taps, for exact symmetry, and for
// refusing bad input. This helper turns a stored row into a KernelShape, looking up its type and
// window by name, so a row may use only names those lookups know. Each test passes a shape and M
// to DesignFullPrecisionSinc and reads back either M + 1 taps or an error text.
KernelShape ShapeOf(const testing::FullPrecisionGolden& golden) {
  KernelShape shape;
  shape.type = FindKernelType(golden.type)->type;
  shape.cutoff = golden.cutoff;
  shape.upperCutoff = golden.upperCutoff;
  shape.window = ParseWindow(golden.window).window;
  return shape;
}

TEST(FullPrecisionSincTest, AgreesWithAnIndependentDesignToRounding) {
  for (const testing::FullPrecisionGolden& golden : testing::FullPrecisionGoldens()) {
    SCOPED_TRACE(std::string(golden.type) + " " + golden.window + " M=" + std::to_string(golden.m));
    const FullPrecisionKernel kernel = DesignFullPrecisionSinc(ShapeOf(golden), golden.m);
    ASSERT_TRUE(kernel.ok()) << kernel.error;
    ASSERT_EQ(kernel.taps.size(), golden.taps.size());
    double largest = 0.0;
    for (const double tap : golden.taps) largest = std::max(largest, std::abs(tap));
    for (std::size_t i = 0; i < golden.taps.size(); ++i) {
      // The tolerance follows the largest tap, not each tap's own size: where a tap is nearly
      // zero, rounding residue can exceed the tap itself. With a largest tap of 0.4 it is 4e-13.
      EXPECT_NEAR(kernel.taps[i], golden.taps[i], 1e-12 * largest) << "tap " << i;
    }
  }
}

// The six-digit chain cannot tell these apart; a full-precision kernel
// must be symmetric to the last bit wherever its window is.
TEST(FullPrecisionSincTest, IsSymmetricAboutTheMiddleForOddAndEvenLengths) {
  // M = 30 gives 31 taps around a middle one, tap 15; M = 31 gives 32, with the middle between
  // taps 15 and 16.
  for (const std::uint32_t m : {30u, 31u}) {
    KernelShape shape;
    shape.type = KernelType::kBandPass;
    shape.cutoff = 0.1;
    shape.upperCutoff = 0.2;
    const FullPrecisionKernel kernel = DesignFullPrecisionSinc(shape, m);
    ASSERT_TRUE(kernel.ok()) << kernel.error;
    for (std::uint32_t i = 0; i <= m; ++i) {
      EXPECT_EQ(kernel.taps[i], kernel.taps[m - i]) << "M=" << m << " tap " << i;
    }
  }
}

TEST(FullPrecisionSincTest, RefusesWhatItCannotDesign) {
  struct Case {
    const char* what;
    KernelType type;
    std::uint32_t m;
    Window window;
    const char* says;
  };
  // An odd M gives an even number of taps. With M = 21, taps i and 21 - i are equal but have
  // opposite signs in the alternating sum, so the response at half the sampling rate is zero,
  // which a high-pass or band-stop must pass.
  const Case cases[] = {
      {"no length", KernelType::kLowPass, 0, {}, "at least 1"},
      {"odd high-pass", KernelType::kHighPass, 21, {}, "even length"},
      {"odd band-stop", KernelType::kBandStop, 21, {}, "even length"},
      {"bad beta", KernelType::kLowPass, 20, {WindowKind::kKaiser, -1.0}, "not a valid window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KernelShape shape;
    // The cutoffs stay at ordinary values, so a refusal comes from the row's type, length or
    // window.
    shape.type = c.type;
    shape.cutoff = 0.1;
    shape.upperCutoff = 0.3;
    shape.window = c.window;
    const FullPrecisionKernel kernel = DesignFullPrecisionSinc(shape, c.m);
    EXPECT_FALSE(kernel.ok());
    EXPECT_NE(kernel.error.find(c.says), std::string::npos) << kernel.error;
    EXPECT_TRUE(kernel.taps.empty());
  }
}

}  // namespace
}  // namespace brindlevar
