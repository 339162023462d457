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
// (3 <= count <= kMaxOptimalTaps), for odd and even counts. Where the fit
// lies near rounding (narrow gaps, long kernels) the bands are fitted as
// firls fits them while the gaps between them stay near the gains, where a
// plain solve leaves them wild. The design fails, saying why, when:
// - a gap leaves the taps undetermined: many sets of taps fit the bands
//   almost equally well, and the amplitude in a gap exceeds ten times the
//   largest gain ("undetermined" in the error);
// - a band's weight times its width is below 1e-10 of the sum over all
//   bands, too little to count beside the others in double precision
//   ("differ too much" in the error).
OptimalDesign DesignLeastSquares(std::size_t count, std::span<const DesignBand> bands);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_OPTIMAL_DESIGN_H
