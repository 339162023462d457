// Requirements as numbers: Kaiser's formulas against scipy's, the bands a
// type's requirements make, the deviations in dB, and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "requirements/filter_requirements.h"
#include "requirements/kaiser_formulas.h"
#include "requirements_golden.h"

namespace brindlevar {
namespace {

TEST(KaiserFormulasTest, BetaAgreesWithScipy) {
  for (const testing::BetaGolden& golden : testing::kBetaGoldens) {
    EXPECT_NEAR(KaiserBeta(golden.attenuationDb), golden.beta, 1e-12 * golden.beta)
        << golden.attenuationDb << " dB";
  }
  EXPECT_EQ(KaiserBeta(20.0), 0.0);
}

TEST(KaiserFormulasTest, LengthEstimateIsKaiserordsLessOne) {
  for (const testing::RequirementGolden& golden : testing::kRequirementGoldens) {
    EXPECT_EQ(KaiserLengthEstimate(golden.attenuationDb, golden.transition) + 1,
              static_cast<std::uint64_t>(golden.kaiserordTaps))
        << golden.name;
  }
  // Below 21 dB the window is rectangular: 0.9222 / W.
  EXPECT_EQ(KaiserLengthEstimate(15.0, 0.01), 93u);
  // A transition too narrow for any integer length is still a length.
  EXPECT_GT(KaiserLengthEstimate(80.0, 1e-300), 1000000000u);
}

TEST(FilterRequirementsTest, BandsPutEachCutoffInTheMiddleOfItsTransition) {
  struct Case {
    KernelType type;
    std::vector<RequirementBand> bands;
  };
  const Case cases[] = {
      {KernelType::kLowPass, {{0.0, 0.18, 1.0}, {0.22, 0.5, 0.0}}},
      {KernelType::kHighPass, {{0.0, 0.18, 0.0}, {0.22, 0.5, 1.0}}},
      {KernelType::kBandPass, {{0.0, 0.18, 0.0}, {0.22, 0.28, 1.0}, {0.32, 0.5, 0.0}}},
      {KernelType::kBandStop, {{0.0, 0.18, 1.0}, {0.22, 0.28, 0.0}, {0.32, 0.5, 1.0}}},
  };
  for (const Case& c : cases) {
    const std::vector<RequirementBand> bands = RequirementBands(c.type, 0.2, 0.3, 0.04);
    ASSERT_EQ(bands.size(), c.bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_NEAR(bands[i].lower, c.bands[i].lower, 1e-15);
      EXPECT_NEAR(bands[i].upper, c.bands[i].upper, 1e-15);
      EXPECT_EQ(bands[i].gain, c.bands[i].gain);
    }
  }
}

// A gain within the passband deviation stays within the ripple either
// way, and the implied ripple is the stopband's deviation in the passband.
TEST(FilterRequirementsTest, DeviationsKeepTheGainWithinTheDecibels) {
  for (const double ripple : {0.01, 0.5, 3.0}) {
    const double d = PassbandDeviation(ripple);
    EXPECT_LE(std::abs(20.0 * std::log10(1.0 + d)), ripple + 1e-12);
    EXPECT_NEAR(std::abs(20.0 * std::log10(1.0 - d)), ripple, 1e-12);
  }
  EXPECT_NEAR(StopbandDeviation(60.0), 1e-3, 1e-18);
  EXPECT_NEAR(PassbandDeviation(ImpliedRippleDb(60.0)), 1e-3, 1e-15);
}

TEST(FilterRequirementsTest, RefusesRequirementsNoKernelCanHave) {
  struct Case {
    const char* what;
    KernelType type;
    double cutoff;
    double upperCutoff;
    double transition;
    double attenuationDb;
    double rippleDb;
    const char* says;
  };
  const Case cases[] = {
      {"zero attenuation", KernelType::kLowPass, 0.2, 0, 0.05, 0.0, 0, "--attenuation 0 is out"},
      // Beyond what the rounding of double-precision taps lets a kernel reach.
      {"too much attenuation", KernelType::kLowPass, 0.2, 0, 0.05, 290.5, 0, "at most 290 dB"},
      {"ripple below rounding", KernelType::kLowPass, 0.2, 0, 0.05, 60, 1e-13,
       "is below what a double-precision"},
      {"negative ripple", KernelType::kLowPass, 0.2, 0, 0.05, 60, -1, "--ripple -1"},
      {"no transition", KernelType::kLowPass, 0.2, 0, 0.0, 60, 0, "--transition 0 is not"},
      {"past 0", KernelType::kLowPass, 0.02, 0, 0.05, 60, 0, "must be below 0.04"},
      {"past 0.5", KernelType::kHighPass, 0.47, 0, 0.07, 60, 0, "must be below 0.06"},
      // A band of no width, at 0.5 and at 0 alike (their edges round apart).
      {"no stop band left", KernelType::kLowPass, 0.475, 0, 0.05, 60, 0, "must be below 0.05"},
      {"no pass band left", KernelType::kLowPass, 0.025, 0, 0.05, 60, 0, "must be below 0.05"},
      {"wider than the band", KernelType::kBandPass, 0.2, 0.24, 0.05, 60, 0, "must be below 0.04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FilterRequirements requirements{c.type,       c.cutoff,        c.upperCutoff,
                                          c.transition, c.attenuationDb, c.rippleDb};
    const std::string error = CheckRequirements(requirements);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_EQ(CheckRequirements({KernelType::kBandStop, 0.2, 0.3, 0.099, 290.0, 1e-12}), "");
}

TEST(FilterRequirementsTest, MethodNamesReadBack) {
  for (const DesignMethodName& entry : kDesignMethodNames) {
    ASSERT_NE(FindDesignMethod(entry.name), nullptr);
    EXPECT_EQ(DesignMethodNameOf(FindDesignMethod(entry.name)->method), entry.name);
  }
  EXPECT_EQ(FindDesignMethod("remez"), nullptr);
  EXPECT_EQ(DesignMethodNameList("|"), "window|equiripple|least-squares");
}

}  // namespace
}  // namespace brindlevar
