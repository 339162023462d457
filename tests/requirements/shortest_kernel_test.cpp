// The shortest kernel that meets the requirements, by each method: it meets
// every requirement on an independent grid, two taps fewer fail one, and
// the lengths compare with Kaiser's and the minimax designs' as they should.
#include "requirements/shortest_kernel.h"

#include <gtest/gtest.h>

#include <string>

#include "requirement_cases.h"

namespace brindlevar {
namespace {

using testing::kRequirementGoldens;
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
