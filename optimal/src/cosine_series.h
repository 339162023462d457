// A symmetric kernel of N taps as its amplitude, a cosine series:
//
//   A(f) = sum over k = 0..K-1 of a[k] cos(2 pi f (k + phase))
//
// with K = ceil(N / 2) and phase 0 for odd N (the centre tap is a[0]), 1/2
// for even N (no centre tap, A(0.5) = 0). H(f) = A(f) times a pure delay.
#ifndef BRINDLEVAR_OPTIMAL_COSINE_SERIES_H
#define BRINDLEVAR_OPTIMAL_COSINE_SERIES_H

#include <cstddef>
#include <span>
#include <vector>

namespace brindlevar {

// 0 or 0.5: the phase of a series for `count` taps.
double SeriesPhase(std::size_t count);

std::vector<double> TapsFromCosineSeries(std::size_t count, std::span<const double> a);

// The series of a symmetric kernel (each pair of taps summed, so only the
// even part of an asymmetric one is seen).
std::vector<double> CosineSeriesFromTaps(std::span<const double> taps);

// A(f) by Clenshaw's recurrence: O(K) with two cosines.
double SeriesAmplitude(std::span<const double> a, double phase, double f);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_COSINE_SERIES_H
