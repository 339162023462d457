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

// A wide band left free at the top of a long kernel: many sets of taps fit
// the bands almost equally well, and solving anyway gives taps near 1e6.
TEST(LeastSquares, UndeterminedDesignFailsCleanly) {
  const std::vector<DesignBand> bands = {{0.0, 0.1, 1.0, 1.0}, {0.105, 0.45, 0.0, 1.0}};
  const OptimalDesign design = DesignLeastSquares(400, bands);
  EXPECT_FALSE(design.ok);
  EXPECT_NE(design.error.find("undetermined"), std::string::npos) << design.error;
  EXPECT_TRUE(design.taps.empty());
}

}  // namespace
}  // namespace brindlevar
