// What a kernel achieves, measured on a dense frequency grid of at least
// 16 (M + 1) points from 0 to 0.5 (by zero-padded FFTs) and at every band
// edge exactly (by direct sums).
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

// |H(f)| by the direct sum, f in cycles per sample.
double MagnitudeAt(std::span<const double> taps, double f);

struct KernelMeasurement {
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
