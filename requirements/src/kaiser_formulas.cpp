/*
 * Estimates from closed formulas how long a kernel must be, giving the length search its starting
 * point. Lengths are M, one less than the number of taps. Requirements are reduced to linear
 * deviations and the narrowest transition, then go to the window or the equiripple formula; the
 * results are approximate, so kernels still have to be measured.
 */
#include "requirements/kaiser_formulas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace brindlevar {
namespace {

// Rounds a length up; a transition so narrow that the length leaves the
// integers is still a length, far beyond every limit.
std::uint64_t LengthUp(double length, std::uint64_t least) {
  // The cap keeps the value inside 64 bits, where the conversion is defined.
  return std::max<std::uint64_t>(least,
                                 static_cast<std::uint64_t>(std::ceil(std::min(length, 1e18))));
}

}  // namespace

double KaiserBeta(double attenuationDb) {
  const double a = attenuationDb;
  if (a > 50.0) return 0.1102 * (a - 8.7);
  if (a >= 21.0) return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
  return 0.0;
}

// For 60 dB and a transition of 0.05: 52.05 / 14.357 = 3.625, divided by 0.05 is 72.5, so 73.
std::uint64_t KaiserLengthEstimate(double attenuationDb, double transition) {
  const double widthTimesLength =
      attenuationDb > 21.0 ? (attenuationDb - 7.95) / (2.285 * 2.0 * std::numbers::pi) : 0.9222;
  return LengthUp(widthTimesLength / transition, 1);
}

std::uint64_t EquirippleLengthEstimate(double passbandDeviation, double stopbandDeviation,
                                       double transition) {
  // The geometric mean of both deviations, in dB: 0.01 and 0.0001 count as 60 dB.
  const double db = -20.0 * std::log10(std::sqrt(passbandDeviation * stopbandDeviation));
  return LengthUp((db - 13.0) / (14.6 * transition), 2);
}

double KaiserAttenuationDb(const FilterRequirements& requirements) {
  const double stop = StopbandDeviation(requirements.attenuationDb);
  if (requirements.rippleDb <= 0.0) return requirements.attenuationDb;
  // A window gives both bands the same deviation, so the stricter one rules: 40 dB with 0.01 dB
  // ripple needs about 58.8 dB.
  return -20.0 * std::log10(std::min(stop, PassbandDeviation(requirements.rippleDb)));
}

double NarrowestTransition(std::span<const RequirementBand> bands) {
  double narrowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < bands.size(); ++i) {
    narrowest = std::min(narrowest, bands[i].lower - bands[i - 1].upper);
  }
  return narrowest;
}

std::uint64_t RequirementLengthEstimate(const FilterRequirements& requirements,
                                        DesignMethod method) {
  const double transition = NarrowestTransition(RequirementBands(requirements));
  if (method == DesignMethod::kWindow) {
    return KaiserLengthEstimate(KaiserAttenuationDb(requirements), transition);
  }
  // Least squares uses this estimate as well.
  return EquirippleLengthEstimate(PassbandDeviation(EffectiveRippleDb(requirements)),
                                  StopbandDeviation(requirements.attenuationDb), transition);
}

}  // namespace brindlevar
