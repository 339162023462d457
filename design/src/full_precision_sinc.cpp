#include "design/full_precision_sinc.h"

#include <cmath>
#include <numbers>

namespace brindlevar {
namespace {

constexpr double kPi = std::numbers::pi;

struct PassBand {
  double lower;
  double upper;
};

// The ideal response's pass bands, in cycles per sample, lowest first.
std::vector<PassBand> PassBands(const KernelShape& shape) {
  switch (shape.type) {
    case KernelType::kLowPass:
      return {{0.0, shape.cutoff}};
    case KernelType::kHighPass:
      return {{shape.cutoff, 0.5}};
    case KernelType::kBandPass:
      return {{shape.cutoff, shape.upperCutoff}};
    case KernelType::kBandStop:
      return {{0.0, shape.cutoff}, {shape.upperCutoff, 0.5}};
  }
  return {};
}

// The impulse response of an ideal low-pass at f (cycles per sample), n
// samples from its centre: 2f sinc(2fn).
double IdealLowPass(double f, double n) {
  if (n == 0.0) return 2.0 * f;
  return std::sin(2.0 * kPi * f * n) / (kPi * n);
}

// Where the kernel is scaled to unit gain: at 0 when the first pass band
// starts there, at 0.5 for a lone band ending there, else the band's centre.
double UnitGainFrequency(const std::vector<PassBand>& bands) {
  const PassBand& first = bands.front();
  if (first.lower == 0.0) return 0.0;
  if (first.upper == 0.5) return 0.5;
  return (first.lower + first.upper) / 2.0;
}

}  // namespace

FullPrecisionKernel DesignFullPrecisionSinc(const KernelShape& shape, std::uint32_t m) {
  FullPrecisionKernel result;
  if (m == 0) {
    result.error = "a kernel needs a length M of at least 1";
    return result;
  }
  if (!IsValidWindow(shape.window)) {
    result.error = "window " + WindowName(shape.window) + " is not a valid window";
    return result;
  }
  const std::vector<PassBand> bands = PassBands(shape);
  if (bands.back().upper == 0.5 && m % 2 != 0) {
    result.error =
        "a kernel that passes half the rate needs an even length M (M = " + std::to_string(m) + ")";
    return result;
  }
  const WindowFunction window(shape.window, m, WindowPi::kFull);
  const double centre = static_cast<double>(m) / 2.0;
  result.taps.resize(std::size_t{m} + 1);
  // Each half is the mirror image of the other, to the last bit: the window's
  // cosines alone would differ in the last place between i and M - i.
  for (std::uint64_t i = 0; i <= m / 2; ++i) {
    const double n = static_cast<double>(i) - centre;
    double ideal = 0.0;
    for (const PassBand& band : bands) {
      ideal += IdealLowPass(band.upper, n) - IdealLowPass(band.lower, n);
    }
    result.taps[i] = result.taps[m - i] = ideal * window(i);
  }
  const double unitGainAt = UnitGainFrequency(bands);
  double gain = 0.0;
  for (std::uint64_t i = 0; i <= m; ++i) {
    gain += result.taps[i] * std::cos(2.0 * kPi * unitGainAt * (static_cast<double>(i) - centre));
  }
  if (!(std::isfinite(gain) && gain != 0.0)) {
    result.taps.clear();
    result.error = "the kernel has no gain to scale to 1 (cutoffs out of range?)";
    return result;
  }
  for (double& tap : result.taps) tap /= gain;
  return result;
}

}  // namespace brindlevar
