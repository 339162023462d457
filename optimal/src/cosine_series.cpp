/*
 * Converts between symmetric taps and their cosine coefficients, and evaluates the series at one
 * frequency. Both conversions halve or sum mirrored pairs around the same centre, so each undoes
 * the other for symmetric taps.
 */
#include "cosine_series.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "optimal/optimal_design.h"

namespace brindlevar {

double SeriesPhase(std::size_t count) { return count % 2 == 0 ? 0.5 : 0.0; }

// Needs 1 to ceil(count / 2) coefficients; a shorter series leaves the outer taps zero. With count
// 5, {3, 4, 2} gives taps {1, 2, 3, 2, 1}.
std::vector<double> TapsFromCosineSeries(std::size_t count, std::span<const double> a) {
  std::vector<double> taps(count, 0.0);
  const std::size_t half = count / 2;
  if (count % 2 == 1) {
    taps[half] = a[0];
    for (std::size_t k = 1; k < a.size(); ++k) taps[half + k] = taps[half - k] = a[k] / 2.0;
  } else {
    // With count 4, {6, 2} gives {1, 3, 3, 1}.
    for (std::size_t k = 0; k < a.size(); ++k) taps[half + k] = taps[half - 1 - k] = a[k] / 2.0;
  }
  return taps;
}

std::vector<double> CosineSeriesFromTaps(std::span<const double> taps) {
  const std::size_t count = taps.size();
  const std::size_t half = count / 2;
  std::vector<double> a((count + 1) / 2);
  if (count % 2 == 1) {
    a[0] = taps[half];
    for (std::size_t k = 1; k < a.size(); ++k) a[k] = taps[half + k] + taps[half - k];
  } else {
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = taps[half + k] + taps[half - 1 - k];
  }
  return a;
}

double SeriesAmplitude(std::span<const double> a, double phase, double f) {
  const double theta = 2.0 * std::numbers::pi * f;
  const double x = std::cos(theta);
  // c[k] = cos((k + phase) theta) obeys c[k+1] = 2x c[k] - c[k-1].
  const double c0 = std::cos(phase * theta);
  const double c1 = std::cos((1.0 + phase) * theta);
  double b1 = 0.0;
  double b2 = 0.0;
  // Runs from the last coefficient down to k = 1; a[0] enters in the return, so a one-term series
  // gives a[0] * c0.
  for (std::size_t k = a.size(); k-- > 1;) {
    const double b = a[k] + 2.0 * x * b1 - b2;
    b2 = b1;
    b1 = b;
  }
  return a[0] * c0 + b1 * c1 - b2 * c0;
}

}  // namespace brindlevar
