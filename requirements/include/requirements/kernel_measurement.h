// What a kernel achieves, measured on the response itself: a dense
// frequency grid of at least 16 (M + 1) points from 0 to 0.5 (by
// zero-padded FFTs) finds the peaks, and each peak that could be a band's
// worst is then followed on the exact response (direct sums) to its top,
// as is every band edge. A grid alone misses a peak between its points by
// a few hundredths of a dB, enough to call a kernel that misses "met".
#ifndef BRINDLEVAR_REQUIREMENTS_KERNEL_MEASUREMENT_H
#define BRINDLEVAR_REQUIREMENTS_KERNEL_MEASUREMENT_H

#include <cstddef>
#include <span>
#include <vector>

#include "requirements/filter_requirements.h"

namespace brindlevar {

// |H(f)| at f = j * step, j = 0 .. magnitude.size() - 1, the last at 0.5.
struct DenseResponse {
  std::vector<double> magnitude;
  double step = 0.0;  // cycles per sample
};

// The grid of `taps` (at least one): 16 points per 1/L, L the power of two
// at or above 2 (M + 1), so at least 16 (M + 1) + 1 points.
DenseResponse DenseMagnitude(std::span<const double> taps);

// |H(f)|^2 and its first two derivatives in f (cycles per sample), by the
// direct sum in long double.
struct ResponseNear {
  long double power = 0.0L;
  long double slope = 0.0L;
  long double curvature = 0.0L;
};
ResponseNear ResponseAt(std::span<const double> taps, double f);

// |H(f)| by the direct sum, f in cycles per sample.
double MagnitudeAt(std::span<const double> taps, double f);

struct KernelMeasurement {
  // Both at the response's true extrema (to rounding), edges included.
  double passbandDeviationDb = 0.0;    // largest |20 log10 |H||, over every pass band
  double stopbandAttenuationDb = 0.0;  // smallest -20 log10 |H|, over every stop band
  std::size_t gridPoints = 0;          // points the grid had
};

KernelMeasurement MeasureKernel(const DenseResponse& response, std::span<const double> taps,
                                std::span<const RequirementBand> bands);

// Whether the measurement meets the attenuation and the ripple (in dB).
bool Meets(const KernelMeasurement& measured, double attenuationDb, double rippleDb);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_KERNEL_MEASUREMENT_H
