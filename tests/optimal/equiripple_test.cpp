// Minimax designs against scipy.signal.remez on the same bands and weights,
// and the ways an exchange can end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimal/optimal_design.h"
#include "optimal_golden.h"
#include "optimal_test_support.h"

namespace brindlevar {
namespace {

using testing::EquirippleGoldens;
using testing::IsSymmetric;
using testing::MeasuredWeightedError;

// What rounding moves the tests' direct sums of a few hundred taps by.
constexpr double kSumRounding = 1e-13;

// The minimax is the least largest error any kernel of that length can
// have; scipy's grid-bound result lies at or a little above it, and ours,
// levelled on the continuous response, may be no more than 0.1% worse.
TEST(Equiripple, LargestWeightedErrorAsSmallAsScipys) {
  for (const auto& golden : EquirippleGoldens()) {
    SCOPED_TRACE(golden.name);
    const OptimalDesign design = DesignEquiripple(golden.taps, golden.bands);
    ASSERT_TRUE(design.ok) << design.error;
    EXPECT_FALSE(design.atPrecisionLimit);
    ASSERT_EQ(design.taps.size(), golden.taps);
    EXPECT_TRUE(IsSymmetric(design.taps));
    EXPECT_GT(design.iterations, 0);
    const double measured = MeasuredWeightedError(design.taps, golden.bands, golden.gridPoints);
    EXPECT_LE(measured, 1.001 * golden.scipyError);
    // The reported figure refines each peak to its top, between the points
    // of the test's grid: at most a hair above the grid's figure, and
    // never below it by more than rounding (the direct sums' own, about
    // 1e-13, counts at the smallest errors).
    EXPECT_LE(design.largestWeightedError, measured * (1.0 + 1e-5) + kSumRounding);
    EXPECT_GE(design.largestWeightedError, measured * (1.0 - 1e-9) - kSumRounding);
  }
}

// With weights 1/delta a weighted error at most 1 means the requirements
// hold: 60 dB in the stop bands, 0.5 dB of ripple, at 65 taps as for remez.
TEST(Equiripple, BandPassMeetsItsRequirementsAt65Taps) {
  for (const auto& golden : EquirippleGoldens()) {
    if (std::string(golden.name) != "band-pass 60 dB 0.5 dB") continue;
    const OptimalDesign design = DesignEquiripple(golden.taps, golden.bands);
    ASSERT_TRUE(design.ok) << design.error;
    EXPECT_LT(MeasuredWeightedError(design.taps, golden.bands, golden.gridPoints), 1.0);
    return;
  }
  FAIL() << "the golden table lost its band-pass case";
}

// Designs an older exchange refused or got wrong, each measured here on
// the tests' own grid (direct sums, nothing shared with the design):
// levelled ones report what their taps do; those whose optimum lies
// below what double resolves are flagged, and their taps still do what
// the figure says. No row may come back as a kernel of zeros.
TEST(Equiripple, OnceFailingDesignsAnswerWithTheirMeasuredError) {
  struct Case {
    const char* name;
    std::size_t taps;
    std::vector<DesignBand> bands;
    bool atPrecisionLimit;
    double largest;  // the error must come out below this
  };
  const std::vector<Case> cases = {
      // "Lost the alternation (rounding)" from 1151 taps on; the optimum,
      // about 1.3e-9, is far above rounding.
      {"low-pass 0.1/0.11", 1151, {{0.0, 0.1, 1.0, 1.0}, {0.11, 0.5, 0.0, 1.0}}, false, 1.4e-9},
      // The optimum lies far below 1e-14: the best reached comes back, flagged.
      {"low-pass 0.1/0.2", 401, {{0.0, 0.1, 1.0, 1.0}, {0.2, 0.5, 0.0, 1.0}}, true, 1e-8},
      {"low-pass 0.1/0.3", 101, {{0.0, 0.1, 1.0, 1.0}, {0.3, 0.5, 0.0, 1.0}}, true, 1e-8},
      {"band-pass, even",
       130,
       {{0.0, 0.1, 0.0, 1.0}, {0.2, 0.3, 1.0, 1.0}, {0.4, 0.5, 0.0, 1.0}},
       true,
       1e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimalDesign design = DesignEquiripple(c.taps, c.bands);
    ASSERT_TRUE(design.ok) << design.error;
    EXPECT_EQ(design.atPrecisionLimit, c.atPrecisionLimit);
    ASSERT_EQ(design.taps.size(), c.taps);
    EXPECT_TRUE(IsSymmetric(design.taps));
    EXPECT_LT(design.largestWeightedError, c.largest);
    // 32 points per tap over each band: the grid finds every ripple, a hair
    // below its refined top.
    std::vector<std::size_t> points;
    for (const DesignBand& band : c.bands) {
      points.push_back(
          static_cast<std::size_t>(64.0 * (band.upper - band.lower) * static_cast<double>(c.taps)) +
          2);
    }
    const double measured = MeasuredWeightedError(design.taps, c.bands, points);
    EXPECT_LE(measured, design.largestWeightedError * (1.0 + 1e-9) + kSumRounding);
    EXPECT_GE(measured, 0.99 * design.largestWeightedError - kSumRounding);
  }
}

TEST(Equiripple, TooFewIterationsFailCleanly) {
  const std::vector<DesignBand> bands = {{0.0, 0.1, 1.0, 1.0}, {0.15, 0.5, 0.0, 1.0}};
  const OptimalDesign design = DesignEquiripple(31, bands, 1);
  EXPECT_FALSE(design.ok);
  EXPECT_EQ(design.error, "did not converge in 1 iterations");
  EXPECT_TRUE(design.exchangeFailed);
  EXPECT_TRUE(design.taps.empty());
}

// Rounding derailed these exchanges from the least-squares start ("lost the
// alternation after 4 iterations"), while the same bands converge at the
// neighbouring lengths and in scipy's remez: 300 Hz to 3.4 kHz at 48 kHz,
// transitions of 200 Hz, 60 dB and 0.5 dB. The retry from another start
// must reach the minimax error the neighbours reach, about 1.
TEST(Equiripple, AStartThatRoundingDerailsIsRetriedFromAnother) {
  const double pass = 1.0 / (1.0 - std::pow(10.0, -0.5 / 20.0));
  const double stop = 1000.0;
  const std::vector<DesignBand> bands = {{0.0, 200.0 / 48000.0, 0.0, stop},
                                         {400.0 / 48000.0, 3300.0 / 48000.0, 1.0, pass},
                                         {3500.0 / 48000.0, 0.5, 0.0, stop}};
  for (const std::size_t taps : {488u, 489u, 490u}) {
    SCOPED_TRACE(taps);
    const OptimalDesign design = DesignEquiripple(taps, bands);
    ASSERT_TRUE(design.ok) << design.error;
    EXPECT_FALSE(design.exchangeFailed);
    EXPECT_TRUE(IsSymmetric(design.taps));
    const std::vector<std::size_t> points = {4000, 40000, 40000};
    const double error = MeasuredWeightedError(design.taps, bands, points);
    EXPECT_GT(error, 0.95);
    EXPECT_LT(error, 1.05);
  }
}

// A limit below the minimax error stops the exchange without taps; one
// above it leaves the design exactly as without a limit.
TEST(Equiripple, StopsOnceTheMinimaxErrorProvesAboveALimit) {
  const std::vector<DesignBand> bands = {{0.0, 0.1, 1.0, 1.0}, {0.15, 0.5, 0.0, 1.0}};
  const OptimalDesign free = DesignEquiripple(31, bands);
  ASSERT_TRUE(free.ok) << free.error;
  const OptimalDesign below =
      DesignEquiripple(31, bands, kEquirippleMaxIterations, 0.9 * free.largestWeightedError);
  EXPECT_FALSE(below.ok);
  EXPECT_TRUE(below.exceedsLimit);
  EXPECT_FALSE(below.exchangeFailed);
  EXPECT_TRUE(below.taps.empty());
  const OptimalDesign above =
      DesignEquiripple(31, bands, kEquirippleMaxIterations, 1.1 * free.largestWeightedError);
  ASSERT_TRUE(above.ok) << above.error;
  EXPECT_EQ(above.taps, free.taps);
}

// Bands some kernel meets exactly leave only rounding noise to
// level, which must end the exchange rather than send it looking for an
// alternation that is not there.
TEST(Equiripple, ExactlyReachableBandsConverge) {
  struct Case {
    const char* name;
    std::size_t taps;
    std::vector<DesignBand> bands;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"flat gain, odd", 5, {{0.0, 0.5, 0.5, 1.0}}, {0.0, 0.0, 0.5, 0.0, 0.0}},
      {"all zero, even", 6, {{0.0, 0.5, 0.0, 1.0}}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimalDesign design = DesignEquiripple(c.taps, c.bands);
    ASSERT_TRUE(design.ok) << design.error;
    ASSERT_EQ(design.taps.size(), c.expected.size());
    for (std::size_t n = 0; n < c.expected.size(); ++n) {
      EXPECT_NEAR(design.taps[n], c.expected[n], 1e-15) << "tap " << n;
    }
    EXPECT_LE(design.largestWeightedError, 1e-15);
  }
}

// Bands that share an edge share no grid point, and a jump of 1 between
// them holds the error at 0.5 or above, whatever the length.
TEST(Equiripple, TouchingBandsWithAJump) {
  const std::vector<DesignBand> bands = {{0.0, 0.2, 1.0, 1.0}, {0.2, 0.5, 0.0, 1.0}};
  const OptimalDesign design = DesignEquiripple(31, bands);
  ASSERT_TRUE(design.ok) << design.error;
  EXPECT_GE(design.largestWeightedError, 0.5);
  EXPECT_LT(design.largestWeightedError, 0.6);
}

// Long designs whose error is far from rounding level, and do what they
// say. 2001 taps of this band-pass once came back "ok" with a weighted
// error of 1281.
TEST(Equiripple, LongDesignsLevelAndDoWhatTheySay) {
  struct Case {
    std::size_t taps;
    std::vector<DesignBand> bands;
  };
  const double edge = 5.0 / 2001.0;
  const std::vector<Case> cases = {
      {2001, {{0.0, 0.2 - edge, 0.0, 1.0}, {0.2, 0.3, 1.0, 0.1}, {0.3 + edge, 0.5, 0.0, 1.0}}},
      {2001, {{0.0, 0.2, 1.0, 1.0}, {0.2 + edge, 0.5, 0.0, 10.0}}},
  };
  for (const Case& c : cases) {
    const OptimalDesign design = DesignEquiripple(c.taps, c.bands);
    SCOPED_TRACE(design.error);
    ASSERT_TRUE(design.ok) << design.error;
    EXPECT_FALSE(design.atPrecisionLimit);
    ASSERT_EQ(design.taps.size(), c.taps);
    // Either design meets 0.2% weighted error: the least-squares one does.
    EXPECT_LT(LargestWeightedError(design.taps, c.bands), 2e-3);
    EXPECT_EQ(LargestWeightedError(design.taps, c.bands), design.largestWeightedError);
  }
}

}  // namespace
}  // namespace brindlevar
