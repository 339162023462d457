// Optimal linear-phase FIR designs from a piecewise-constant desired response:
// the minimax (equiripple, Parks-McClellan) design and the weighted
// least-squares design. Both work in double precision throughout and never
// print; a failure is reported in the result.
#ifndef BRINDLEVAR_OPTIMAL_OPTIMAL_DESIGN_H
#define BRINDLEVAR_OPTIMAL_OPTIMAL_DESIGN_H

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace brindlevar {

// One band of a piecewise-constant desired response. Frequencies in cycles per
// sample, 0 <= lower < upper <= 0.5, bands ascending and not overlapping
// (one band's upper edge may equal the next one's lower edge). gain is the
// wanted amplitude (any finite value); weight is finite and > 0.
struct DesignBand {
  double lower;
  double upper;
  double gain;
  double weight;
};

struct OptimalDesign {
  std::vector<double> taps;  // `count` coefficients, symmetric (linear phase)
  bool ok = false;
  std::string error;  // when !ok: what failed, in words for a one-line message
                      // ("did not converge in 100 iterations", ...)
  // When !ok: the request was valid but the equiripple exchange failed on
  // rounding or did not converge, from every start it tries.
  bool exchangeFailed = false;
  // When !ok: the minimax error on the grid exceeds DesignEquiripple's
  // giveUpAbove.
  bool exceedsLimit = false;
  // When ok: the optimum lies at or below what double precision resolves
  // (a weighted error of about 1e-12 of the largest weighted gain), so the
  // exchange could not level the error; the taps are the best it reached
  // and largestWeightedError what they attain. Fewer taps or a wider
  // transition give the same result.
  bool atPrecisionLimit = false;
  double largestWeightedError = 0.0;  // as LargestWeightedError measures it
  int iterations = 0;                 // exchange iterations (0 for least squares)
};

// Largest tap count either design accepts; beyond it the dense grid and the
// least-squares system grow past what a command should wait for.
inline constexpr std::size_t kMaxOptimalTaps = 8191;

// The largest weighted error max over bands of weight*|H(f) - gain| of a
// symmetric kernel (taps.size() >= 1), on a grid of 16*(taps.size()+1)
// points over 0..0.5 (each band's edges included): the figure both designs
// report, for checking a kernel made elsewhere the same way.
double LargestWeightedError(std::span<const double> taps, std::span<const DesignBand> bands);

// Exchanges allowed before an equiripple design gives up; most designs
// settle in under 20, long band-passes (1000 taps) in up to about 60.
inline constexpr int kEquirippleMaxIterations = 100;

// Parks-McClellan minimax design of `count` taps (3 <= count <= kMaxOptimalTaps;
// an even count has a zero at 0.5, so a band that must pass 0.5 with an even
// count is an error). The result is the minimax on a grid of 32 points per
// coefficient: within about 1% of the true minimax (whose error peaks fall
// between grid points), and so far as tested never above scipy's remez. Long
// designs whose error nears rounding (below about 1e-9 of the gains, or some
// band-passes of 2000 taps and more) can fail with "(rounding)" in the error
// rather than return taps that do not do what the fit promised. A start
// that fails is followed by a second one (evenly spread extrema); the error
// and exchangeFailed are set only when both fail, the error being the
// first start's.
//
// giveUpAbove: a caller that only wants the design if its largest weighted
// error can stay at or below this stops the exchange as soon as it proves
// that it cannot (exceedsLimit, no taps): a search over lengths then spends
// an iteration or two on each length that is too short.
OptimalDesign DesignEquiripple(std::size_t count, std::span<const DesignBand> bands,
                               int maxIterations = kEquirippleMaxIterations,
                               double giveUpAbove = std::numeric_limits<double>::infinity());

// Weighted least-squares design (integral of weight*(H - gain)^2 over the
// bands), as scipy.signal.firls with the same bands, gains and weights
// (3 <= count <= kMaxOptimalTaps), for odd and even counts. Wide gaps between
// bands leave a long design undetermined (many taps fit almost equally
// well); it then fails with "undetermined" in the error.
OptimalDesign DesignLeastSquares(std::size_t count, std::span<const DesignBand> bands);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_OPTIMAL_DESIGN_H
