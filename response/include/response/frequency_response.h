// Magnitude response of an FIR kernel, as numbers to test and to plot.
//
// The response is evaluated directly from the coefficients (no FFT), at
// equally spaced frequencies from 0 to 0.5 cycles per sample inclusive.
#ifndef BRINDLEVAR_RESPONSE_FREQUENCY_RESPONSE_H
#define BRINDLEVAR_RESPONSE_FREQUENCY_RESPONSE_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace brindlevar {

// What a response of exactly zero (or anything below it) is reported as:
// finite, so that it can be drawn and compared, and far below anything a
// double-precision kernel can reach by rounding.
inline constexpr double kMagnitudeFloorDb = -400.0;

// Frequency step 1/4096 cycles per sample: fine enough to show the nulls of
// the stopband for kernels of a few hundred taps.
inline constexpr std::size_t kDefaultResponsePoints = 2049;

struct ResponseCurve {
  std::string name;
  std::vector<double> frequency;    // cycles per sample, 0 to 0.5 ascending
  std::vector<double> magnitudeDb;  // 20 log10 |H(f)|, one per frequency
};

// Frequency of point j of `points`: j / (2 (points - 1)) cycles per sample,
// so the first is exactly 0 and the last exactly 0.5. One point gives just 0;
// zero points give an empty vector.
std::vector<double> ResponseFrequencies(std::size_t points);

// 20 log10 |H(f)| at the frequencies of ResponseFrequencies(points), where
// H(f) = sum over k of h[k] e^(-i 2 pi f k). Values at or below the floor
// (including an exact zero) are kMagnitudeFloorDb. Finite coefficients always
// give finite results; a nan or infinite coefficient gives nan.
// Cost: coefficients.size() * points multiply-adds.
std::vector<double> MagnitudeResponseDb(std::span<const double> coefficients, std::size_t points);

// The two above, packaged with a name for plotting.
ResponseCurve ComputeResponseCurve(std::string name, std::span<const double> coefficients,
                                   std::size_t points = kDefaultResponsePoints);

}  // namespace brindlevar

#endif  // BRINDLEVAR_RESPONSE_FREQUENCY_RESPONSE_H
