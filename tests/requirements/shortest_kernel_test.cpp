// The shortest kernel that meets the requirements, by each method: it meets
// every requirement on an independent grid, two taps fewer fail one, and
// the lengths compare with Kaiser's and the minimax designs' as they should.
#include "requirements/shortest_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "requirement_cases.h"
#include "requirements/kaiser_formulas.h"

namespace brindlevar {
namespace {

using testing::kRequirementGoldens;
using testing::MeetsByDirectSums;
using testing::MeetsIndependently;
using testing::RequirementGolden;
using testing::RequirementsOf;

constexpr DesignMethod kMethods[] = {DesignMethod::kWindow, DesignMethod::kEquiripple,
                                     DesignMethod::kLeastSquares};

std::size_t ShortestTaps(const RequirementGolden& golden, DesignMethod method) {
  const RequirementDesign found = DesignShortestKernel(RequirementsOf(golden), method);
  EXPECT_TRUE(found.kernel.ok()) << found.kernel.error;
  return found.kernel.taps.size();
}

TEST(ShortestKernelTest, MeetsEveryRequirementAndTwoTapsFewerDoNot) {
  for (const RequirementGolden& golden : kRequirementGoldens) {
    for (const DesignMethod method : kMethods) {
      SCOPED_TRACE(std::string(golden.name) + " by " + DesignMethodNameOf(method));
      const FilterRequirements requirements = RequirementsOf(golden);
      const RequirementDesign found = DesignShortestKernel(requirements, method);
      ASSERT_TRUE(found.kernel.ok()) << found.kernel.error;
      EXPECT_TRUE(MeetsIndependently(found.kernel.taps, requirements));
      const auto m = static_cast<std::uint32_t>(found.kernel.taps.size() - 1);
      const DesignedKernel shorter = DesignForRequirements(requirements, method, m - 2);
      ASSERT_TRUE(shorter.ok()) << shorter.error;
      EXPECT_FALSE(MeetsIndependently(shorter.taps, requirements)) << "M = " << m;
      // A type that passes half the rate keeps an even M.
      if (RequirementBands(requirements).back().pass()) {
        EXPECT_EQ(m % 2, 0u);
      }
    }
  }
}

// Short kernels of every type, attenuation and ripple, and the telephone
// band-pass at 48 kHz whose window design once stopped at M = 1001 while
// shorter kernels met the requirements.
struct SearchCase {
  const char* name;
  FilterRequirements requirements;
  bool windowOnly = false;  // long for the optimal designs' scan in a test
};

const SearchCase kSearchCases[] = {
    {"low-pass 0.1, 40 dB", {KernelType::kLowPass, 0.1, 0.0, 0.08, 40.0, 0.0}},
    {"low-pass 0.2, 50 dB, 0.1 dB", {KernelType::kLowPass, 0.2, 0.0, 0.06, 50.0, 0.1}},
    {"low-pass 0.3, 60 dB, 1 dB", {KernelType::kLowPass, 0.3, 0.0, 0.07, 60.0, 1.0}},
    {"low-pass 0.05, 30 dB", {KernelType::kLowPass, 0.05, 0.0, 0.05, 30.0, 0.0}},
    {"low-pass 0.4, 70 dB, 0.5 dB", {KernelType::kLowPass, 0.4, 0.0, 0.09, 70.0, 0.5}},
    {"low-pass 0.1286, 60 dB", {KernelType::kLowPass, 0.1286, 0.0, 0.03, 60.0, 0.0}},
    {"high-pass 0.1, 45 dB", {KernelType::kHighPass, 0.1, 0.0, 0.08, 45.0, 0.0}},
    {"high-pass 0.25, 60 dB, 0.2 dB", {KernelType::kHighPass, 0.25, 0.0, 0.07, 60.0, 0.2}},
    {"high-pass 0.35, 35 dB, 2 dB", {KernelType::kHighPass, 0.35, 0.0, 0.1, 35.0, 2.0}},
    {"high-pass 0.2024, 100 dB", {KernelType::kHighPass, 0.2024, 0.0, 0.02, 100.0, 0.0}, true},
    {"band-pass 0.1 to 0.2, 50 dB", {KernelType::kBandPass, 0.1, 0.2, 0.06, 50.0, 0.0}},
    {"band-pass 0.2 to 0.35, 60 dB, 0.5 dB", {KernelType::kBandPass, 0.2, 0.35, 0.07, 60.0, 0.5}},
    {"band-pass 0.05 to 0.4, 40 dB, 0.1 dB", {KernelType::kBandPass, 0.05, 0.4, 0.06, 40.0, 0.1}},
    {"band-pass 0.3 to 0.38, 70 dB", {KernelType::kBandPass, 0.3, 0.38, 0.06, 70.0, 0.0}},
    {"band-stop 0.15 to 0.3, 40 dB", {KernelType::kBandStop, 0.15, 0.3, 0.08, 40.0, 0.0}},
    {"band-stop 0.2 to 0.3, 55 dB, 0.3 dB", {KernelType::kBandStop, 0.2, 0.3, 0.07, 55.0, 0.3}},
    {"band-stop 0.1 to 0.4, 30 dB, 1 dB", {KernelType::kBandStop, 0.1, 0.4, 0.1, 30.0, 1.0}},
    {"low-pass 0.2, 25 dB", {KernelType::kLowPass, 0.2, 0.0, 0.1, 25.0, 0.0}},
    {"band-pass 0.15 to 0.25, 80 dB, 0.05 dB",
     {KernelType::kBandPass, 0.15, 0.25, 0.08, 80.0, 0.05}},
    {"band-pass 300 Hz to 3.4 kHz at 48 kHz, 60 dB, 0.5 dB",
     {KernelType::kBandPass, 300.0 / 48000.0, 3400.0 / 48000.0, 200.0 / 48000.0, 60.0, 0.5},
     true},
};

// A kernel that misses the requirements, shown first on a grid of 64
// points per 1 / (M + 1), enough for most, else on the fine grid.
bool MissesIndependently(std::span<const double> taps, const FilterRequirements& requirements) {
  std::size_t transform = 128;
  while (transform < 64 * taps.size()) transform *= 2;
  return !MeetsIndependently(taps, requirements, transform) ||
         !MeetsIndependently(taps, requirements);
}

// The kernel meets every requirement; every allowed length from the
// interval's start up to it (and at least the two next shorter) misses
// one, scanned here one by one; and the interval starts well below the
// estimate.
TEST(ShortestKernelTest, NothingShorterWithinTheIntervalMeetsTheRequirements) {
  for (const SearchCase& c : kSearchCases) {
    for (const DesignMethod method : kMethods) {
      if (c.windowOnly && method != DesignMethod::kWindow) continue;
      SCOPED_TRACE(std::string(c.name) + " by " + DesignMethodNameOf(method));
      const RequirementDesign found = DesignShortestKernel(c.requirements, method);
      ASSERT_TRUE(found.kernel.ok()) << found.kernel.error;
      EXPECT_TRUE(MeetsIndependently(found.kernel.taps, c.requirements));
      const std::uint32_t m = static_cast<std::uint32_t>(found.kernel.taps.size() - 1);
      const std::uint32_t step = RequirementBands(c.requirements).back().pass() ? 2 : 1;
      EXPECT_EQ(m % step, 0u);
      const double estimate =
          method == DesignMethod::kWindow
              ? static_cast<double>(
                    KaiserLengthEstimate(c.requirements.attenuationDb, c.requirements.transition))
              : static_cast<double>(EquirippleLengthEstimate(
                    PassbandDeviation(EffectiveRippleDb(c.requirements)),
                    StopbandDeviation(c.requirements.attenuationDb), c.requirements.transition));
      EXPECT_LE(found.searchedFrom,
                (method == DesignMethod::kWindow ? 0.85 : 0.92) * estimate + step);
      const std::uint32_t lowest = std::min(found.searchedFrom, m > 2 * step ? m - 2 * step : 0);
      for (std::uint32_t shorter = m - step; shorter >= std::max(lowest, 2u) && shorter < m;
           shorter -= step) {
        const DesignedKernel kernel = DesignForRequirements(c.requirements, method, shorter);
        if (!kernel.ok()) continue;  // no kernel of this length to meet them
        EXPECT_TRUE(MissesIndependently(kernel.taps, c.requirements)) << "M = " << shorter;
      }
    }
  }
}

// A delay of whole samples (filter --align) takes the shortest even M that
// meets the requirements: none shorter than the free search's, and the
// even length below it misses one.
TEST(ShortestKernelTest, AWholeSampleDelayTakesTheShortestEvenLengthThatMeets) {
  for (const SearchCase& c : kSearchCases) {
    // Types that pass half the rate keep an even M anyway.
    if (c.windowOnly || RequirementBands(c.requirements).back().pass()) continue;
    FilterRequirements whole = c.requirements;
    whole.wholeSampleDelay = true;
    for (const DesignMethod method : kMethods) {
      SCOPED_TRACE(std::string(c.name) + " by " + DesignMethodNameOf(method));
      const RequirementDesign free = DesignShortestKernel(c.requirements, method);
      const RequirementDesign found = DesignShortestKernel(whole, method);
      ASSERT_TRUE(free.kernel.ok() && found.kernel.ok()) << found.kernel.error;
      const std::size_t m = found.kernel.taps.size() - 1;
      EXPECT_EQ(m % 2, 0u);
      EXPECT_GE(m, free.kernel.taps.size() - 1);
      EXPECT_TRUE(MeetsIndependently(found.kernel.taps, c.requirements));
      const DesignedKernel shorter =
          DesignForRequirements(c.requirements, method, static_cast<std::uint32_t>(m - 2));
      if (shorter.ok()) {
        EXPECT_TRUE(MissesIndependently(shorter.taps, c.requirements)) << "M = " << m - 2;
      }
    }
  }
}

// Kaiser's length formula alone misses the attenuation by up to about a dB,
// so the search lands a few percent above it, never far.
TEST(ShortestKernelTest, WindowLengthsLieWithinTenPercentOfKaiserord) {
  for (const RequirementGolden& golden : kRequirementGoldens) {
    SCOPED_TRACE(golden.name);
    const auto taps = static_cast<double>(ShortestTaps(golden, DesignMethod::kWindow));
    EXPECT_NEAR(taps, golden.kaiserordTaps, 0.1 * golden.kaiserordTaps);
  }
}

// Where the passband may ripple more than the stopband, the minimax design
// spends fewer taps than a window, whose ripples are equal in both bands.
TEST(ShortestKernelTest, EquirippleNeedsAtMostFourFifthsOfTheWindowLength) {
  for (const RequirementGolden& golden : kRequirementGoldens) {
    if (golden.rippleDb == 0.0) continue;
    SCOPED_TRACE(golden.name);
    const std::size_t equiripple = ShortestTaps(golden, DesignMethod::kEquiripple);
    EXPECT_LE(static_cast<double>(equiripple),
              0.8 * static_cast<double>(ShortestTaps(golden, DesignMethod::kWindow)));
    // And the exchange finds what the reference minimax design finds.
    EXPECT_NEAR(static_cast<double>(equiripple), golden.remezTaps, 2.0);
  }
}

// Requirements the search once answered with far too long a kernel: a
// ripple tighter than the attenuation, which a window whose beta came from
// the attenuation alone met only at 117,257 taps (Kaiser's formulas for
// the ripple give M = 182); and an attenuation near what double-precision
// taps hold, where Kaiser's formulas fall short by about half and the
// search must carry on up. Each answer meets every requirement by direct
// sums on a dense grid.
TEST(ShortestKernelTest, TheTighterToleranceSetsTheLength) {
  struct Case {
    const char* name;
    FilterRequirements requirements;
    DesignMethod method;
    std::size_t mostTaps;  // the sound answer, with a little room
  };
  const Case cases[] = {
      {"ripple 1e-6 dB, 80 dB, window",
       {KernelType::kLowPass, 0.2, 0.0, 0.05, 80.0, 1e-6},
       DesignMethod::kWindow,
       200},
      {"ripple 1e-6 dB, 80 dB, equiripple",
       {KernelType::kLowPass, 0.2, 0.0, 0.05, 80.0, 1e-6},
       DesignMethod::kEquiripple,
       140},
      {"280 dB, window",
       {KernelType::kLowPass, 0.25, 0.0, 0.2, 280.0, 0.0},
       DesignMethod::kWindow,
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RequirementDesign found = DesignShortestKernel(c.requirements, c.method);
    ASSERT_TRUE(found.kernel.ok()) << found.kernel.error;
    EXPECT_LE(found.kernel.taps.size(), c.mostTaps);
    EXPECT_TRUE(MeetsByDirectSums(found.kernel.taps, c.requirements));
  }
}

TEST(ShortestKernelTest, RequirementsBeyondTheLengthLimitSayWhatTheyWouldNeed) {
  FilterRequirements requirements;
  requirements.cutoff = 0.25;
  requirements.transition = 1e-4;
  requirements.attenuationDb = 100.0;
  const RequirementDesign found = DesignShortestKernel(requirements, DesignMethod::kEquiripple);
  EXPECT_FALSE(found.kernel.ok());
  EXPECT_TRUE(found.unmeetable);
  const std::string said = "need a kernel of about M = ";
  const std::size_t at = found.kernel.error.find(said);
  ASSERT_NE(at, std::string::npos) << found.kernel.error;
  EXPECT_GT(std::stoul(found.kernel.error.substr(at + said.size())), 8190u);
  EXPECT_NE(found.kernel.error.find("limit of 8190"), std::string::npos) << found.kernel.error;
}

}  // namespace
}  // namespace brindlevar
