// The report's numbers: the dense grid against the response library's
// direct sums, level crossings and group delays of kernels whose response
// is known in closed form, a window's attenuation found without a
// transition, and the report's words about the requirements.
#include "requirements/design_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "design/full_precision_sinc.h"
#include "requirement_cases.h"
#include "response/frequency_response.h"

namespace brindlevar {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(DenseResponseTest, IsFineEnoughAndAgreesWithTheDirectSums) {
  for (const std::uint32_t m : {1u, 40u, 127u}) {
    KernelShape shape;
    shape.cutoff = 0.15;
    const std::vector<double> taps = DesignFullPrecisionSinc(shape, m).taps;
    const DenseResponse dense = DenseMagnitude(taps);
    ASSERT_GE(dense.magnitude.size(), 16 * taps.size() + 1);
    EXPECT_DOUBLE_EQ(dense.step * static_cast<double>(dense.magnitude.size() - 1), 0.5);
    // Compared as gains: the transforms' rounding is absolute, near 1e-16
    // of the unit gain, and would show as large decibels deep in a stop band.
    const std::vector<double> direct = MagnitudeResponseDb(taps, dense.magnitude.size());
    for (std::size_t j = 0; j < direct.size(); ++j) {
      ASSERT_NEAR(dense.magnitude[j], std::pow(10.0, direct[j] / 20.0), 1e-14)
          << "M = " << m << ", point " << j;
    }
  }
}

// Two taps of 0.5: |H(f)| = cos(pi f), and the delay is half a sample; one
// and a half: H = 1 + 0.5 e^(-i 2 pi f), whose delay at 0 is 1/3.
TEST(DesignReportTest, CrossingsAndDelaysOfKernelsKnownInClosedForm) {
  const std::vector<double> average = {0.5, 0.5};
  const DenseResponse response = DenseMagnitude(average);
  for (const double level : {-3.0, -6.0}) {
    const std::vector<double> crossings = LevelCrossings(response, average, level);
    ASSERT_EQ(crossings.size(), 1u) << level;
    EXPECT_NEAR(crossings[0], std::acos(std::pow(10.0, level / 20.0)) / std::numbers::pi, 1e-9);
  }
  const GroupDelay symmetric = KernelGroupDelay(average, 0.1);
  EXPECT_TRUE(symmetric.linearPhase);
  EXPECT_EQ(symmetric.samples, 0.5);
  const GroupDelay lopsided = KernelGroupDelay(std::vector<double>{1.0, 0.5}, 0.0);
  EXPECT_FALSE(lopsided.linearPhase);
  EXPECT_NEAR(lopsided.samples, 1.0 / 3.0, 1e-15);
}

// Without a transition the stop band starts at the first null: the report
// then shows each window's well-known stopband attenuation.
TEST(DesignReportTest, FindsAWindowsAttenuationWithoutATransition) {
  struct Case {
    WindowKind window;
    double lowestDb;
    double highestDb;
  };
  const Case cases[] = {{WindowKind::kBlackman, 72.0, 78.0}, {WindowKind::kHamming, 50.0, 56.0}};
  for (const Case& c : cases) {
    KernelShape shape;
    shape.type = KernelType::kHighPass;
    shape.cutoff = 0.2;
    shape.window.kind = c.window;
    const std::vector<double> taps = DesignFullPrecisionSinc(shape, 100).taps;
    ReportSubject subject;
    subject.type = shape.type;
    subject.cutoff = shape.cutoff;
    const DenseResponse response = DenseMagnitude(taps);
    const double transition = MeasuredTransition(response, subject);
    const std::vector<RequirementBand> bands =
        RequirementBands(subject.type, subject.cutoff, 0.0, transition);
    const double attenuation = MeasureKernel(response, taps, bands).stopbandAttenuationDb;
    EXPECT_GE(attenuation, c.lowestDb) << WindowName(shape.window);
    EXPECT_LE(attenuation, c.highestDb) << WindowName(shape.window);
  }
}

TEST(DesignReportTest, SaysWhatTheKernelAchievesAndWhichRequirementBoundIt) {
  const testing::RequirementGolden& golden = testing::kRequirementGoldens[3];  // band-pass
  const FilterRequirements requirements = testing::RequirementsOf(golden);
  const RequirementDesign found = DesignShortestKernel(requirements, DesignMethod::kWindow);
  ASSERT_TRUE(found.kernel.ok()) << found.kernel.error;
  ASSERT_TRUE(found.hasShorter);
  ReportSubject subject{requirements.type,
                        requirements.cutoff,
                        requirements.upperCutoff,
                        requirements.transition,
                        "window " + WindowName(RequirementWindow(requirements)),
                        10000.0,
                        &requirements,
                        &found};
  const std::string text = DesignReportText(found.kernel.taps, subject);
  const std::size_t m = found.kernel.taps.size() - 1;
  EXPECT_TRUE(Has(text, "taps: " + std::to_string(m + 1) + " (M = " + std::to_string(m) + ")"))
      << text;
  EXPECT_TRUE(Has(text, "stop 0 Hz to 1800 Hz, pass 2200 Hz to 2800 Hz, stop 3200 Hz to 5000 Hz"))
      << text;
  // A Kaiser window's passband ripple is far below 0.5 dB: the attenuation binds.
  EXPECT_TRUE(Has(text, "the length is bound by the attenuation (M = " +
                            std::to_string(found.shorterLength) + " reaches"))
      << text;
  EXPECT_FALSE(Has(text, "and the ripple")) << text;
  EXPECT_TRUE(Has(text, "group delay: " + std::to_string(m / 2) + " samples (")) << text;
  EXPECT_TRUE(Has(text, "-6 dB at 2000")) << text;
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 7u) << text;
}

}  // namespace
}  // namespace brindlevar
