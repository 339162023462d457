#include "requirements/kaiser_formulas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brindlevar {
namespace {

// Rounds a length up; a transition so narrow that the length leaves the
// integers is still a length, far beyond every limit.
std::uint64_t LengthUp(double length, std::uint64_t least) {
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

std::uint64_t KaiserLengthEstimate(double attenuationDb, double transition) {
  const double widthTimesLength =
      attenuationDb > 21.0 ? (attenuationDb - 7.95) / (2.285 * 2.0 * std::numbers::pi) : 0.9222;
  return LengthUp(widthTimesLength / transition, 1);
}

std::uint64_t EquirippleLengthEstimate(double passbandDeviation, double stopbandDeviation,
                                       double transition) {
  const double db = -20.0 * std::log10(std::sqrt(passbandDeviation * stopbandDeviation));
  return LengthUp((db - 13.0) / (14.6 * transition), 2);
}

}  // namespace brindlevar
