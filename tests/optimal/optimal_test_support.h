// The tests' own measure of a kernel's amplitude, summed tap by tap, so that
// it shares nothing with the designs' series evaluation.
#ifndef BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_TEST_SUPPORT_H
#define BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "optimal/optimal_design.h"

namespace brindlevar::testing {

// sum of taps[n] cos(2 pi f (n - centre)): the real amplitude of a symmetric kernel.
inline double DirectAmplitude(std::span<const double> taps, double f) {
  const double centre = static_cast<double>(taps.size() - 1) / 2.0;
  double sum = 0.0;
  for (std::size_t n = 0; n < taps.size(); ++n) {
    sum += taps[n] * std::cos(2.0 * std::numbers::pi * f * (static_cast<double>(n) - centre));
  }
  return sum;
}

// max of weight * |A(f) - gain| over `points[b]` evenly spaced frequencies of each band b.
inline double MeasuredWeightedError(std::span<const double> taps, std::span<const DesignBand> bands,
                                    std::span<const std::size_t> points) {
  double largest = 0.0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const DesignBand& band = bands[b];
    for (std::size_t i = 0; i < points[b]; ++i) {
      const double f = band.lower + (band.upper - band.lower) * static_cast<double>(i) /
                                        static_cast<double>(points[b] - 1);
      largest = std::max(largest, band.weight * std::fabs(DirectAmplitude(taps, f) - band.gain));
    }
  }
  return largest;
}

inline bool IsSymmetric(const std::vector<double>& taps) {
  return std::equal(taps.begin(), taps.end(), taps.rbegin());
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_TEST_SUPPORT_H
