// The requirement designs of the golden table as FilterRequirements, and an
// independent check of what a kernel achieves: a grid of 2^22 + 1 points by
// one zero-padded FFT, and the band edges by direct sums in long double.
#ifndef BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H
#define BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <span>
#include <vector>

#include "requirements/filter_requirements.h"
#include "requirements_golden.h"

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

// Points of the independent grid from 0 to 0.5, one FFT of twice as many
// zero-padded taps: 2^22 + 1, far denser than the library's 16 (M + 1), so
// a peak it misses lies within 1e-6 dB of a grid point for the kernels
// tested (a few thousand taps at most).
inline constexpr std::size_t kFineTransform = std::size_t{1} << 23;

// One transform of each size, kept for the whole run: the fine grid's
// buffers take 128 MB, and the tests measure hundreds of kernels.
// Given back at exit, so that the leak checker sees nothing left.
struct Transform {
  explicit Transform(std::size_t size)
      : in(fftw_alloc_real(size)),
        out(fftw_alloc_complex(size / 2 + 1)),
        plan(fftw_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE)) {}
  ~Transform() {
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  double* in;
  fftw_complex* out;
  fftw_plan plan;
};

inline const Transform& TransformOfSize(std::size_t size) {
  static std::map<std::size_t, Transform> made;
  return made.try_emplace(size, size).first->second;
}

// On the grid of `transform` / 2 + 1 points: a coarser grid for a quick
// proof that a kernel misses (any point that misses is a miss).
inline Achieved MeasureIndependently(std::span<const double> taps,
                                     const FilterRequirements& requirements,
                                     std::size_t transform = kFineTransform) {
  const Transform& t = TransformOfSize(transform);
  double* const in = t.in;
  const fftw_complex* const out = t.out;
  std::fill(in, in + transform, 0.0);
  std::copy(taps.begin(), taps.end(), in);
  fftw_execute(t.plan);
  const double step = 1.0 / static_cast<double>(transform);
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
    const auto first = static_cast<std::size_t>(std::ceil(band.lower / step));
    const auto last = std::min(transform / 2, static_cast<std::size_t>(band.upper / step));
    for (std::size_t j = first; j <= last; ++j) {
      account(band, 20.0 * std::log10(std::hypot(out[j][0], out[j][1])));
    }
  }
  return achieved;
}

inline bool MeetsIndependently(std::span<const double> taps, const FilterRequirements& requirements,
                               std::size_t transform = kFineTransform) {
  const Achieved achieved = MeasureIndependently(taps, requirements, transform);
  return achieved.stopbandAttenuationDb >= requirements.attenuationDb &&
         achieved.passbandDeviationDb <= RequiredRippleDb(requirements);
}

// Near the rounding of double-precision taps (attenuations of 250 dB and
// more, ripples of 1e-6 dB and less) the transform's own rounding is of the
// order of what is measured; direct sums in long double, 64 points per
// 1 / (M + 1) and the band edges, measure such kernels instead.
inline bool MeetsByDirectSums(std::span<const double> taps,
                              const FilterRequirements& requirements) {
  Achieved achieved;
  const double step = 1.0 / (64.0 * static_cast<double>(taps.size()));
  for (const RequirementBand& band : RequirementBands(requirements)) {
    const auto intervals = static_cast<std::size_t>(std::ceil((band.upper - band.lower) / step));
    for (std::size_t i = 0; i <= intervals; ++i) {
      const double f = band.lower + (band.upper - band.lower) * static_cast<double>(i) /
                                        static_cast<double>(intervals);
      const double gainDb = GainDbAt(taps, f);
      if (band.pass()) {
        achieved.passbandDeviationDb = std::max(achieved.passbandDeviationDb, std::abs(gainDb));
      } else {
        achieved.stopbandAttenuationDb = std::min(achieved.stopbandAttenuationDb, -gainDb);
      }
    }
  }
  return achieved.stopbandAttenuationDb >= requirements.attenuationDb &&
         achieved.passbandDeviationDb <= RequiredRippleDb(requirements);
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_REQUIREMENTS_REQUIREMENT_CASES_H
