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
  // When !ok: the request was valid but the equiripple exchange did not
  // converge from any start it tries.
  bool exchangeFailed = false;
  // When !ok: the levelled error of some reference, a lower bound on the
  // minimax error, exceeds DesignEquiripple's giveUpAbove.
  bool exceedsLimit = false;
  // When ok (equiripple): the optimum lies at or below what double
  // precision resolves, so the exchange could not level the error; the
  // taps are the best kernel reached and largestWeightedError what they
  // attain. Fewer taps or a wider transition give the same result.
  bool atPrecisionLimit = false;
  double largestWeightedError = 0.0;  // as LargestWeightedError measures it
  int iterations = 0;                 // exchange iterations (0 for least squares)
};

// Largest tap count either design accepts; beyond it the least-squares
// system grows past what a command should wait for.
inline constexpr std::size_t kMaxOptimalTaps = 8191;

// The largest weighted error max over bands of weight*|A(f) - gain| of a
// symmetric kernel (taps.size() >= 1), measured from the taps alone: the
// amplitude on a grid of at least 32 points per tap over 0..0.5, every band
// edge and every peak near the largest refined to its top and summed
// directly. The figure both designs report, for checking a kernel made
// elsewhere the same way.
double LargestWeightedError(std::span<const double> taps, std::span<const DesignBand> bands);

// Exchanges allowed from one start before an equiripple design gives it up;
// long designs start from a shorter design's reference and settle in under
// 20.
inline constexpr int kEquirippleMaxIterations = 100;

// Parks-McClellan minimax design of `count` taps (3 <= count <= kMaxOptimalTaps;
// an even count has a zero at 0.5, so a band that must pass 0.5 with an even
// count is an error). The exchange works on the continuous response: the
// error's extrema are found on a dense grid and refined between its points,
// so the result is the minimax to about 1e-6 of its error (at or below
// scipy's remez, whose extrema are grid points). Designs of more than 128
// taps start from the reference of one about half as long, scaled.
//
// Before any taps are returned, their largest weighted error is measured
// from scratch (as LargestWeightedError does) and must agree with what the
// exchange claims within 1%: largestWeightedError is that measurement.
// Where the optimum lies at or below what double precision resolves (an
// error under about 1e-9 of the largest weighted gain for long designs,
// or bands that leave a gap far wider than the length needs), the exchange
// cannot level the error; the design then still succeeds with
// atPrecisionLimit set and the best kernel reached: the full-length fit
// whose measured error is smallest, or the longest shorter design that
// levels, padded with zeros to `count` taps. Should every start fail
// otherwise (not seen in testing), the error says so in words and
// exchangeFailed is set; "did not converge in N iterations" when
// maxIterations stopped it.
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
