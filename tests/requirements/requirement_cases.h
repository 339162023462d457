// The requirement designs of the golden table as FilterRequirements, and an
// independent check of what a kernel achieves: the direct-sum response of
// the response library, on its own grid of 16 (M + 1) + 1 points.
#ifndef BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H
#define BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "requirements/filter_requirements.h"
#include "requirements_golden.h"
#include "response/frequency_response.h"

namespace brindlevar::testing {

inline FilterRequirements RequirementsOf(const RequirementGolden& golden) {
  FilterRequirements requirements;
  requirements.type = FindKernelType(golden.type)->type;
  requirements.cutoff = golden.cutoff;
  requirements.upperCutoff = golden.upperCutoff;
  requirements.transition = golden.transition;
  requirements.attenuationDb = golden.attenuationDb;
  requirements.rippleDb = golden.rippleDb;
  return requirements;
}

// 20 log10 |H(f)| by a direct sum in long double.
inline double GainDbAt(std::span<const double> taps, double f) {
  long double re = 0.0L;
  long double im = 0.0L;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const long double angle = 2.0L * std::numbers::pi_v<long double> * f * k;
    re += taps[k] * std::cos(angle);
    im -= taps[k] * std::sin(angle);
  }
  return static_cast<double>(20.0L * std::log10(std::hypot(re, im)));
}

struct Achieved {
  double passbandDeviationDb = 0.0;
  double stopbandAttenuationDb = 1e9;
};

inline Achieved MeasureIndependently(std::span<const double> taps,
                                     const FilterRequirements& requirements) {
  const std::size_t points = 16 * taps.size() + 1;
  const std::vector<double> frequency = ResponseFrequencies(points);
  const std::vector<double> db = MagnitudeResponseDb(taps, points);
  Achieved achieved;
  auto account = [&](const RequirementBand& band, double gainDb) {
    if (band.pass()) {
      achieved.passbandDeviationDb = std::max(achieved.passbandDeviationDb, std::abs(gainDb));
    } else {
      achieved.stopbandAttenuationDb = std::min(achieved.stopbandAttenuationDb, -gainDb);
    }
  };
  for (const RequirementBand& band : RequirementBands(requirements)) {
    // The band edges themselves, where the optimal designs err most.
    for (const double edge : {band.lower, band.upper}) account(band, GainDbAt(taps, edge));
    for (std::size_t j = 0; j < points; ++j) {
      if (frequency[j] >= band.lower && frequency[j] <= band.upper) account(band, db[j]);
    }
  }
  return achieved;
}

inline bool MeetsIndependently(std::span<const double> taps,
                               const FilterRequirements& requirements) {
  const Achieved achieved = MeasureIndependently(taps, requirements);
  return achieved.stopbandAttenuationDb >= requirements.attenuationDb &&
         achieved.passbandDeviationDb <= RequiredRippleDb(requirements);
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H
