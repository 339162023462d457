// Masks on the frequency responses of the kernel files the chain writes,
// as read back from their six-digit text: where each kernel must pass and
// where it must stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"
#include "response/frequency_response.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadValues;

namespace fs = std::filesystem;

// A step of 1/8000 cycles per sample: every edge below lies within half a
// step of a grid point, and the stopband's nulls are sampled finely enough
// that its peaks between them are seen.
constexpr std::size_t kPoints = 4001;
// The Blackman window's ripple is about 2e-4 of the gain (its -74 dB), that
// is 0.0017 dB; the six-digit text adds far less (0.0007 dB is the most seen).
constexpr double kPassbandRippleDb = 0.002;
// Beyond 6/M from its cutoff a Blackman low-pass is below -74 dB in theory
// (-82.7 dB at most seen here).
constexpr double kStopbandDb = -70.0;

struct Band {
  double low;
  double high;
};

// Lowest and highest level over [band.low, band.high].
Band LevelRange(const ResponseCurve& curve, Band band) {
  Band levels{HUGE_VAL, -HUGE_VAL};
  std::size_t count = 0;
  for (std::size_t j = 0; j < curve.frequency.size(); ++j) {
    if (curve.frequency[j] < band.low || curve.frequency[j] > band.high) continue;
    levels.low = std::min(levels.low, curve.magnitudeDb[j]);
    levels.high = std::max(levels.high, curve.magnitudeDb[j]);
    ++count;
  }
  EXPECT_GT(count, 10u) << curve.name << ": no band from " << band.low << " to " << band.high;
  return levels;
}

double LevelAt(const ResponseCurve& curve, double frequency) {
  const auto j = static_cast<std::size_t>(std::lround(frequency * 2.0 * (kPoints - 1)));
  return curve.magnitudeDb.at(j);
}

class SpectralMaskTest : public DesignDirTest {
 protected:
  ResponseCurve Response(const std::string& path) {
    return ComputeResponseCurve(path, ReadValues(path), kPoints);
  }
};

TEST_F(SpectralMaskTest, KernelFilesPassAndStopWhereTheBandSays) {
  struct Case {
    std::uint32_t m;
    double center;
    double halfWidth;
  };
  // Bands whose edges lie 6/M clear of 0 and 0.5 and of each other, where
  // a Blackman design has finished its transition.
  const Case cases[] = {{100, 0.25, 0.1}, {299, 0.2, 0.05}, {299, 0.3, 0.08}, {1000, 0.1, 0.02}};
  for (const Case& c : cases) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " band " + std::to_string(c.center) + " +- " +
                 std::to_string(c.halfWidth));
    const fs::path data = Dir() / std::to_string(c.m);
    fs::create_directories(data / "kernels");
    const KernelFileSet files = KernelFilesIn(data.string(), (data / "TempFile.txt").string());
    KernelDesigner designer;
    designer.SetLength(c.m);
    designer.SetCenterFrequency(c.center);
    designer.SetHalfWidth(c.halfWidth);
    ASSERT_TRUE(designer.DesignAllKernels(files).ok());

    const double transition = 6.0 / c.m;
    const double cutoffs[] = {c.center - c.halfWidth, c.center + c.halfWidth};
    const std::string lowPasses[] = {files.lowPass, files.lowPass2};
    for (int k = 0; k < 2; ++k) {
      const ResponseCurve curve = Response(lowPasses[k]);
      SCOPED_TRACE(curve.name);
      const Band pass = LevelRange(curve, {0.0, cutoffs[k] - transition});
      EXPECT_GT(pass.low, -kPassbandRippleDb);
      EXPECT_LT(pass.high, kPassbandRippleDb);
      EXPECT_LT(LevelRange(curve, {cutoffs[k] + transition, 0.5}).high, kStopbandDb);
    }
    const ResponseCurve bandPass = Response(files.bandPass);
    EXPECT_NEAR(LevelAt(bandPass, c.center), 0.0, kPassbandRippleDb);
    const Band inside = LevelRange(bandPass, {cutoffs[0] + transition, cutoffs[1] - transition});
    EXPECT_GT(inside.low, -kPassbandRippleDb);
    EXPECT_LT(inside.high, kPassbandRippleDb);
    // At the centre both parts of the notch are in their stopbands, each
    // below -70 dB, so their sum is below -64 dB (-89 dB at most seen).
    EXPECT_LT(LevelAt(Response(files.notch), c.center), -60.0);
  }
}

}  // namespace
}  // namespace brindlevar
