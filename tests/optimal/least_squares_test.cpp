// Weighted least-squares designs against scipy.signal.firls (odd counts) and
// the same integral minimised by quadrature and SVD (even counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimal/optimal_design.h"
#include "optimal_golden.h"
#include "optimal_test_support.h"

namespace brindlevar {
namespace {

using testing::IsSymmetric;
using testing::LeastSquaresGoldens;
using testing::LongLeastSquaresGoldens;

TEST(LeastSquares, TapsMatchTheReferenceWithin1e9) {
  for (const auto& golden : LeastSquaresGoldens()) {
    SCOPED_TRACE(golden.name);
    const OptimalDesign design = DesignLeastSquares(golden.taps, golden.bands);
    ASSERT_TRUE(design.ok) << design.error;
    ASSERT_EQ(design.taps.size(), golden.expected.size());
    EXPECT_TRUE(IsSymmetric(design.taps));
    double largest = 0.0;
    for (std::size_t n = 0; n < design.taps.size(); ++n) {
      largest = std::max(largest, std::fabs(design.taps[n] - golden.expected[n]));
    }
    EXPECT_LE(largest, 1e-9);
    EXPECT_NEAR(design.largestWeightedError, LargestWeightedError(golden.expected, golden.bands),
                1e-9);
  }
}

// Long kernels with narrow gaps fit the bands to near rounding: the bands
// come out as firls's do (within its own rounding noise, a factor 30 here)
// and the gaps hold a transition, not the wild values a plain solve of the
// normal equations leaves there (firls reaches 37 times the gain in them).
TEST(LeastSquares, LongDesignsWithNarrowGapsFitTheBandsAsFirlsDoes) {
  constexpr double kRoundingNoise = 30.0;
  for (const auto& golden : LongLeastSquaresGoldens()) {
    SCOPED_TRACE(golden.name);
    const OptimalDesign design = DesignLeastSquares(golden.taps, golden.bands);
    ASSERT_TRUE(design.ok) << design.error;
    ASSERT_EQ(design.taps.size(), golden.taps);
    // 8 points per 1 / taps over the whole range, gaps included.
    const std::size_t points = 8 * golden.taps;
    double deviation = 0.0;
    double stopPeak = 0.0;
    double gapPeak = 0.0;
    for (std::size_t i = 0; i <= points; ++i) {
      const double f = 0.5 * static_cast<double>(i) / static_cast<double>(points);
      const double amplitude = testing::DirectAmplitude(design.taps, f);
      const auto band =
          std::find_if(golden.bands.begin(), golden.bands.end(),
                       [f](const DesignBand& b) { return f >= b.lower && f <= b.upper; });
      if (band == golden.bands.end()) {
        gapPeak = std::max(gapPeak, std::fabs(amplitude));
      } else if (band->gain != 0.0) {
        deviation = std::max(deviation, std::fabs(amplitude - band->gain));
      } else {
        stopPeak = std::max(stopPeak, std::fabs(amplitude));
      }
    }
    EXPECT_LE(deviation, kRoundingNoise * golden.firlsDeviation);
    EXPECT_LE(stopPeak, kRoundingNoise * golden.firlsStopPeak);
    EXPECT_LE(gapPeak, 1.1);
  }
}

// A design that cannot be made says which of its causes it is.
struct FailureCase {
  const char* name;
  std::size_t taps;
  std::vector<DesignBand> bands;
  const char* cause;  // a phrase the error must hold
};

TEST(LeastSquares, AnImpossibleDesignFailsNamingItsCause) {
  const FailureCase cases[] = {
      // A wide band left free at the top of a long kernel: many sets of
      // taps fit the bands almost equally well, and the amplitude there
      // runs to thousands.
      {"free band at the top",
       400,
       {{0.0, 0.1, 1.0, 1.0}, {0.105, 0.45, 0.0, 1.0}},
       "undetermined"},
      // The pass band's weight is lost in the rounding of the stop band's.
      {"weights 1e12 apart",
       101,
       {{0.0, 0.2, 1.0, 1.0}, {0.25, 0.5, 0.0, 1e12}},
       "differ too much"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimalDesign design = DesignLeastSquares(c.taps, c.bands);
    EXPECT_FALSE(design.ok);
    EXPECT_NE(design.error.find(c.cause), std::string::npos) << design.error;
    EXPECT_TRUE(design.taps.empty());
  }
}

}  // namespace
}  // namespace brindlevar
