// The figures of a kernel's measurement are the response's true extrema:
// against an independent grid of 2^22 + 1 points they are never better,
// and they find the peaks the library's own grid of 16 (M + 1) misses.
#include "requirements/kernel_measurement.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "requirement_cases.h"
#include "requirements/shortest_kernel.h"

namespace brindlevar {
namespace {

using testing::Achieved;
using testing::MeasureIndependently;
using testing::MeetsIndependently;

struct MeasuredCase {
  const char* name;
  FilterRequirements requirements;
  DesignMethod method;
};

constexpr double kTelephoneRate = 48000.0;

// The first three are the kernels whose peaks fell between the points of
// the 16 (M + 1) grid: "met" was claimed at 60.001, 100.007 and 60.0061 dB
// where the response reaches 59.985, 99.9793 and 59.9943 dB.
const MeasuredCase kCases[] = {
    {"band-pass 200 Hz to 3.5 kHz, equiripple",
     {KernelType::kBandPass, 200.0 / kTelephoneRate, 3500.0 / kTelephoneRate,
      200.0 / kTelephoneRate, 60.0, 0.5},
     DesignMethod::kEquiripple},
    {"high-pass 0.2024, 100 dB",
     {KernelType::kHighPass, 0.2024, 0.0, 0.02, 100.0, 0.0},
     DesignMethod::kWindow},
    {"low-pass 0.1286, 60 dB",
     {KernelType::kLowPass, 0.1286, 0.0, 0.03, 60.0, 0.0},
     DesignMethod::kWindow},
    {"band-stop 0.1 to 0.3, least squares",
     {KernelType::kBandStop, 0.1, 0.3, 0.05, 50.0, 0.2},
     DesignMethod::kLeastSquares},
    {"low-pass 0.25, equiripple 1 dB",
     {KernelType::kLowPass, 0.25, 0.0, 0.04, 70.0, 1.0},
     DesignMethod::kEquiripple},
};

// Product figures against the fine grid: never better than it (a grid
// point is a value the response takes), and no worse than it by more than
// the fine grid can miss a peak by.
void ExpectTrueFigures(const KernelMeasurement& measured, const Achieved& fine) {
  EXPECT_LE(measured.stopbandAttenuationDb, fine.stopbandAttenuationDb + 1e-9);
  EXPECT_GE(measured.stopbandAttenuationDb, fine.stopbandAttenuationDb - 1e-5);
  EXPECT_GE(measured.passbandDeviationDb, fine.passbandDeviationDb - 1e-9);
  EXPECT_LE(measured.passbandDeviationDb, fine.passbandDeviationDb + 1e-5);
}

TEST(KernelMeasurementTest, ShortestKernelsMeetTheirRequirementsOnAFarDenserGrid) {
  for (const MeasuredCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RequirementDesign found = DesignShortestKernel(c.requirements, c.method);
    ASSERT_TRUE(found.kernel.ok()) << found.kernel.error;
    const Achieved fine = MeasureIndependently(found.kernel.taps, c.requirements);
    EXPECT_GE(fine.stopbandAttenuationDb, c.requirements.attenuationDb);
    EXPECT_LE(fine.passbandDeviationDb, RequiredRippleDb(c.requirements));
    ExpectTrueFigures(found.achieved, fine);
    // The next shorter one, whose figures the report quotes as the bound.
    ASSERT_TRUE(found.hasShorter);
    const DesignedKernel shorter =
        DesignForRequirements(c.requirements, c.method, found.shorterLength);
    ASSERT_TRUE(shorter.ok()) << shorter.error;
    ExpectTrueFigures(found.shorter, MeasureIndependently(shorter.taps, c.requirements));
  }
}

// At the lengths once claimed to meet them, the peaks between grid points
// now show, and the requirements are missed. (The equiripple kernel of
// that length, once short of its minimax, now reaches it and meets them:
// for it the verdict must only agree with the independent measurement.)
TEST(KernelMeasurementTest, PeaksBetweenGridPointsAreFound) {
  const std::uint32_t onceClaimed[] = {483, 322, 121};
  for (std::size_t i = 0; i < std::size(onceClaimed); ++i) {
    const MeasuredCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    const DesignedKernel kernel = DesignForRequirements(c.requirements, c.method, onceClaimed[i]);
    ASSERT_TRUE(kernel.ok()) << kernel.error;
    const std::vector<RequirementBand> bands = RequirementBands(c.requirements);
    const KernelMeasurement measured =
        MeasureKernel(DenseMagnitude(kernel.taps), kernel.taps, bands);
    ExpectTrueFigures(measured, MeasureIndependently(kernel.taps, c.requirements));
    const bool meets =
        Meets(measured, c.requirements.attenuationDb, RequiredRippleDb(c.requirements));
    if (c.method == DesignMethod::kEquiripple) {
      EXPECT_EQ(meets, MeetsIndependently(kernel.taps, c.requirements));
    } else {
      EXPECT_FALSE(meets);
    }
  }
}

// A pure cosine's peak lies exactly between grid points: |H| of taps
// {1/2, 0, ..., 0, 1/2} is |cos(pi f M)|, 1 at f = k / M.
TEST(KernelMeasurementTest, RefinesAPeakToItsExactValue) {
  std::vector<double> taps(8, 0.0);
  taps.front() = taps.back() = 0.5;
  const std::vector<RequirementBand> stop = {{0.01, 0.2, 0.0}};
  const KernelMeasurement measured = MeasureKernel(DenseMagnitude(taps), taps, stop);
  EXPECT_NEAR(measured.stopbandAttenuationDb, 0.0, 1e-12);
  const ResponseNear top = ResponseAt(taps, 1.0 / 7.0);
  EXPECT_NEAR(static_cast<double>(top.power), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(top.slope), 0.0, 1e-12);
  EXPECT_LT(top.curvature, 0.0L);
}

TEST(KernelMeasurementTest, KernelsWithNonFiniteTapsMeetNothing) {
  const std::vector<double> taps = {0.25, std::numeric_limits<double>::quiet_NaN(), 0.25};
  const std::vector<RequirementBand> bands = {{0.0, 0.1, 1.0}, {0.3, 0.5, 0.0}};
  const KernelMeasurement measured = MeasureKernel(DenseMagnitude(taps), taps, bands);
  EXPECT_FALSE(Meets(measured, 1.0, 100.0));
}

}  // namespace
}  // namespace brindlevar
