// Frequency response of an FIR kernel, as numbers to test, to plot and to
// tabulate.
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

// The most frequencies a table may ask for: a step of 1/131072 cycles per
// sample. The group delay's table of angles (4 (points - 1) of them, 32
// bytes each) then takes 8 MB.
inline constexpr std::size_t kMaxResponsePoints = 65537;

struct ResponseCurve {
  std::string name;
  std::vector<double> frequency;    // cycles per sample, 0 to 0.5 ascending
  std::vector<double> magnitudeDb;  // 20 log10 |H(f)|, one per frequency
  // Filled by ComputeDetailedResponseCurve only, for the plot's panels
  // beyond the magnitude; empty otherwise.
  std::vector<double> phaseRad = {};           // unwrapped, one per frequency
  std::vector<double> groupDelaySamples = {};  // one per frequency
  std::vector<double> coefficients = {};       // the kernel itself
};

// Everything the response says at each frequency, one entry per frequency in
// every vector.
struct ResponseTable {
  std::vector<double> frequency;          // cycles per sample, 0 to 0.5 ascending
  std::vector<double> magnitudeDb;        // as MagnitudeResponseDb gives it
  std::vector<double> phaseRad;           // arg H(f), unwrapped
  std::vector<double> groupDelaySamples;  // -d arg H / d(2 pi f)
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

// The magnitude (the same numbers as MagnitudeResponseDb), phase and group
// delay at the frequencies of ResponseFrequencies(points).
//
// The phase starts from arg H(0) in (-pi, pi] and is unwrapped the usual
// way: wherever it moves by more than pi from one frequency to the next,
// 2 pi is added or taken away from there on, so the sign change of the
// response at a stopband zero stays a step of about pi. An exact zero has
// phase 0 before unwrapping.
//
// The group delay is Re(sum k h[k] e^(-i 2 pi f k) / H(f)), summed about
// the kernel's centre a pair of taps at a time, so that an exactly symmetric
// or antisymmetric kernel of M+1 taps has the delay M/2 at every frequency,
// beside its zeros too. Within 1e-9 of sum |h[k]| of a zero of H (about
// -180 dB for a kernel of unit gain) the quotient is rounding noise, and the
// delay is its limit at the zero instead: for a zero of order m,
// Re(D[m+1] / ((m+1) D[m])) with D[m] = sum (k - M/2)^m h[k] e^(-i 2 pi f k),
// plus M/2. A kernel of zeros has delay nan. Cost: about 3
// coefficients.size() * points multiply-adds, and a table of 4 (points - 1)
// angles.
ResponseTable ComputeResponseTable(std::span<const double> coefficients, std::size_t points);

// ComputeResponseCurve with the table's phase and group delay and the
// coefficients filled in, for plots with the panels that show them. Its
// magnitude is the same as ComputeResponseCurve's.
ResponseCurve ComputeDetailedResponseCurve(std::string name, std::span<const double> coefficients,
                                           std::size_t points = kDefaultResponsePoints);

}  // namespace brindlevar

#endif  // BRINDLEVAR_RESPONSE_FREQUENCY_RESPONSE_H
