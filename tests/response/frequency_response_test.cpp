#include "response/frequency_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "test_kernels.h"

namespace brindlevar {
namespace {

using testing::BandKernels;
using testing::BlackmanLowPass;
using testing::MakeBandKernels;

TEST(ResponseFrequencies, RunFromZeroToHalfInEqualSteps) {
  struct Case {
    std::size_t points;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0.0}},
      {2, {0.0, 0.5}},
      {5, {0.0, 0.125, 0.25, 0.375, 0.5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResponseFrequencies(c.points), c.expected) << "points " << c.points;
  }

  const std::vector<double> many = ResponseFrequencies(2049);
  ASSERT_EQ(many.size(), 2049u);
  EXPECT_EQ(many.front(), 0.0);
  EXPECT_EQ(many.back(), 0.5);
  for (std::size_t j = 1; j < many.size(); ++j) {
    ASSERT_NEAR(many[j] - many[j - 1], 1.0 / 4096.0, 1e-15) << "step " << j;
  }
}

// Kernels whose |H(f)| has a closed form. Levels are compared in dB where
// the magnitude is well above rounding, and only required to be far down
// where the closed form is zero.
TEST(MagnitudeResponseDb, MatchesClosedForms) {
  const double pi = std::numbers::pi;
  std::vector<double> twoImpulses(4002, 0.0);
  twoImpulses.front() = 1.0;
  twoImpulses.back() = -1.0;  // |H| = 2 |sin(pi f 4001)|: nulls all along the axis
  std::vector<double> delayed(3001, 0.0);
  delayed.back() = 0.25;

  struct Case {
    std::string name;
    std::vector<double> kernel;
    std::size_t points;
    std::function<double(double)> magnitude;
  };
  const std::vector<Case> cases = {
      {"unit impulse", {1.0}, 9, [](double) { return 1.0; }},
      {"delayed scaled impulse", delayed, 257, [](double) { return 0.25; }},
      {"two-tap average", {0.5, 0.5}, 101, [&](double f) { return std::fabs(std::cos(pi * f)); }},
      {"first difference",
       {1.0, -1.0},
       101,
       [&](double f) { return 2.0 * std::fabs(std::sin(pi * f)); }},
      {"boxcar of 7", std::vector<double>(7, 1.0), 1001,
       [&](double f) {
         return f == 0.0 ? 7.0 : std::fabs(std::sin(7.0 * pi * f) / std::sin(pi * f));
       }},
      // f * 4001 is exact on this grid, and |sin| has period pi, so the
      // reference's angle is exact too.
      {"impulses 4001 apart", twoImpulses, 4097,
       [&](double f) { return 2.0 * std::fabs(std::sin(pi * std::fmod(f * 4001.0, 1.0))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> frequencies = ResponseFrequencies(c.points);
    const std::vector<double> levels = MagnitudeResponseDb(c.kernel, c.points);
    ASSERT_EQ(levels.size(), c.points);
    for (std::size_t j = 0; j < c.points; ++j) {
      const double expected = c.magnitude(frequencies[j]);
      if (expected > 1e-6) {
        ASSERT_NEAR(levels[j], 20.0 * std::log10(expected), 1e-9) << "f = " << frequencies[j];
      } else {
        ASSERT_LT(levels[j], -200.0) << "f = " << frequencies[j];
      }
    }
  }
}

TEST(MagnitudeResponseDb, SilenceGivesTheFiniteFloor) {
  const std::vector<std::vector<double>> kernels = {
      {}, {0.0}, std::vector<double>(300, 0.0), {-0.0, 0.0}};
  for (const auto& kernel : kernels) {
    const std::vector<double> levels = MagnitudeResponseDb(kernel, 33);
    ASSERT_EQ(levels.size(), 33u);
    for (double level : levels) {
      ASSERT_TRUE(std::isfinite(level));
      ASSERT_EQ(level, kMagnitudeFloorDb) << "kernel of " << kernel.size() << " taps";
    }
  }
  EXPECT_TRUE(MagnitudeResponseDb(std::vector<double>{1.0}, 0).empty());
  EXPECT_EQ(MagnitudeResponseDb(std::vector<double>{0.5, 0.25}, 1),
            std::vector<double>{20.0 * std::log10(0.75)});
}

// Huge coefficients must not overflow to an infinite level on the way.
TEST(MagnitudeResponseDb, LargestDoublesStayFinite) {
  const std::vector<double> kernel(64, 1.7e308);
  const std::vector<double> levels = MagnitudeResponseDb(kernel, 17);
  EXPECT_NEAR(levels.front(), 20.0 * (std::log10(1.7) + 308.0 + std::log10(64.0)), 1e-9);
  for (double level : levels) EXPECT_TRUE(std::isfinite(level));
}

TEST(ComputeResponseCurve, PairsEveryFrequencyWithItsLevel) {
  const ResponseCurve curve =
      ComputeResponseCurve("Two & <taps>", std::vector<double>{0.5, 0.5}, 3);
  EXPECT_EQ(curve.name, "Two & <taps>");
  EXPECT_EQ(curve.frequency, (std::vector<double>{0.0, 0.25, 0.5}));
  ASSERT_EQ(curve.magnitudeDb.size(), 3u);
  EXPECT_NEAR(curve.magnitudeDb[0], 0.0, 1e-12);
  EXPECT_NEAR(curve.magnitudeDb[1], 20.0 * std::log10(std::sqrt(0.5)), 1e-9);
  EXPECT_LT(curve.magnitudeDb[2], -300.0);
  EXPECT_EQ(ComputeResponseCurve("default", std::vector<double>{1.0}).frequency.size(),
            kDefaultResponsePoints);
}

// Levels of windowed-sinc kernels where the design puts pass and stop bands.
// 1001 points: a step of 1/2000, so every band edge named here is on the grid.
constexpr std::size_t kPoints = 1001;

double LevelAt(const std::vector<double>& levels, double frequency) {
  const auto j = static_cast<std::size_t>(std::lround(frequency * 2.0 * (kPoints - 1)));
  return levels.at(j);
}

// Highest and lowest level over [from, to].
std::pair<double, double> LevelRange(const std::vector<double>& levels, double from, double to) {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  std::size_t count = 0;
  const std::vector<double> frequencies = ResponseFrequencies(kPoints);
  for (std::size_t j = 0; j < kPoints; ++j) {
    if (frequencies[j] < from - 1e-12 || frequencies[j] > to + 1e-12) continue;
    low = std::min(low, levels[j]);
    high = std::max(high, levels[j]);
    ++count;
  }
  EXPECT_GT(count, 10u) << "no band from " << from << " to " << to;
  return {low, high};
}

TEST(MagnitudeResponseDb, BlackmanLowPassHasUnitGainAndDeepStopband) {
  for (std::uint32_t m : {50u, 299u}) {
    SCOPED_TRACE("M = " + std::to_string(m));
    const double cutoff = 0.1;
    const std::vector<double> levels = MagnitudeResponseDb(BlackmanLowPass(m, cutoff), kPoints);
    EXPECT_NEAR(LevelAt(levels, 0.0), 0.0, 1e-3);
    const auto [passLow, passHigh] = LevelRange(levels, 0.0, cutoff - 3.0 / m);
    EXPECT_GT(passLow, -0.01);
    EXPECT_LT(passHigh, 0.01);
    EXPECT_NEAR(LevelAt(levels, cutoff), 20.0 * std::log10(0.5),
                0.1);  // half amplitude at the cutoff
    EXPECT_LT(LevelRange(levels, cutoff + 6.0 / m, 0.5).second, -70.0);
  }
}

TEST(MagnitudeResponseDb, BandKernelsPassAndStopWhereTheyShould) {
  struct Case {
    std::uint32_t m;
    double centre;
    double halfWidth;
  };
  // M = 50 has a transition about 0.11 wide, so its band must be wide to
  // have a centre clear of both edges.
  const Case cases[] = {{50, 0.25, 0.1}, {299, 0.2, 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE("M = " + std::to_string(c.m));
    const BandKernels k = MakeBandKernels(c.m, c.centre, c.halfWidth);
    const auto bandPass = MagnitudeResponseDb(k.bandPass, kPoints);
    const auto notch = MagnitudeResponseDb(k.notch, kPoints);
    const auto highPass = MagnitudeResponseDb(k.highPass, kPoints);

    EXPECT_NEAR(LevelAt(bandPass, c.centre), 0.0, 0.5);
    EXPECT_LT(LevelAt(notch, c.centre), -40.0);
    for (double edge : {0.0, 0.5}) {
      EXPECT_LT(LevelAt(bandPass, edge), -70.0) << "f = " << edge;
      EXPECT_NEAR(LevelAt(notch, edge), 0.0, 0.01) << "f = " << edge;
    }
    // Spectral inversion of a unit-sum kernel leaves nothing at zero frequency.
    EXPECT_LT(LevelAt(highPass, 0.0), -200.0);
    EXPECT_NEAR(LevelAt(highPass, 0.5), 0.0, 0.01);
  }
}

}  // namespace
}  // namespace brindlevar
