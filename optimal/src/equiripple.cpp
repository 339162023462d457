// The minimax design by the Remez exchange on a dense grid, in double.
//
// liquid-dsp's firdespm was the first candidate, but it returns its taps as
// float (7 digits, where these designs are written to 17), it returned NaN
// taps with a success code for 2001 taps of an ordinary low-pass, and it
// reports its troubles on stderr. This exchange keeps everything in double,
// evaluates the fitted polynomial in barycentric form, and says in its
// result when it fails.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "band_check.h"
#include "cosine_series.h"
#include "exchange_grid.h"
#include "least_squares.h"
#include "optimal/optimal_design.h"

namespace brindlevar {
namespace {

// Relative rounding allowed in the levelled error. The design found is then
// within this fraction of the minimax on the grid, far below what the grid's
// own spacing costs.
constexpr double kSlack = 1e-6;

// A set of bands that some kernel meets exactly (one flat band, say) leaves
// an error of rounding noise, which has no alternation to follow: stop at it.
constexpr double kExactFit = 1e-13;

// How far a design's taps may miss, on the grid, the error they should
// have: rounding alone moves it by far less.
constexpr double kTapsAgree = 1.1;

// The fit of one exchange: the levelled error delta and the polynomial that
// makes the weighted error +-delta, alternating, on the reference points.
struct Fit {
  double delta = 0.0;
  BarycentricPolynomial polynomial;
};

Fit FitReference(const ExchangeGrid& grid, const std::vector<std::size_t>& reference) {
  std::vector<double> x(reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) x[k] = grid.x[reference[k]];
  const std::vector<double> gamma = BarycentricWeights(x);
  double numerator = 0.0;
  double denominator = 0.0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    numerator += gamma[k] * grid.desired[reference[k]];
    denominator += gamma[k] * sign / grid.weight[reference[k]];
  }
  const double delta = numerator / denominator;
  // r + 1 points fix delta; the polynomial of degree r - 1 through the first
  // r of them then passes through the last one too.
  const std::size_t r = reference.size() - 1;
  std::vector<double> values(r);
  for (std::size_t k = 0; k < r; ++k) {
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    values[k] = grid.desired[reference[k]] - sign * delta / grid.weight[reference[k]];
  }
  x.pop_back();
  return {delta, BarycentricPolynomial(std::move(x), std::move(values))};
}

std::vector<double> WeightedErrors(const ExchangeGrid& grid, const BarycentricPolynomial& p) {
  std::vector<double> error(grid.x.size());
  for (std::size_t i = 0; i < error.size(); ++i) {
    error[i] = grid.weight[i] * (grid.desired[i] - p(grid.x[i]));
  }
  return error;
}

// A nan anywhere makes the result nan: rounding that overflowed must fail
// the checks below, not slip past them as a small error.
double LargestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (const double value : values) {
    if (std::isnan(value)) return value;
    largest = std::max(largest, std::fabs(value));
  }
  return largest;
}

// Local extrema of the error, band by band (band edges count), at least as
// large as the levelled error; of neighbours with one sign only the largest.
std::vector<std::size_t> AlternatingExtrema(const ExchangeGrid& grid,
                                            const std::vector<double>& error, double level) {
  std::vector<std::size_t> found;
  std::size_t begin = 0;
  for (const std::size_t end : grid.bandEnds) {
    for (std::size_t i = begin; i < end; ++i) {
      const double sign = error[i] < 0.0 ? -1.0 : 1.0;
      const double e = sign * error[i];
      const bool peak =
          (i == begin || e >= sign * error[i - 1]) && (i + 1 == end || e > sign * error[i + 1]);
      if (!peak || e < level) continue;
      if (!found.empty() && (error[found.back()] < 0.0) == (error[i] < 0.0)) {
        if (e > std::fabs(error[found.back()])) found.back() = i;
      } else {
        found.push_back(i);
      }
    }
    begin = end;
  }
  return found;
}

// Drops extrema until `wanted` remain, keeping the signs alternating: one
// surplus goes from an end; otherwise the smallest goes, and if it was
// inside, the smaller of its neighbours (which now share a sign) with it.
void TrimExtrema(std::vector<std::size_t>& extrema, const std::vector<double>& error,
                 std::size_t wanted) {
  const auto size = [&](std::size_t k) { return std::fabs(error[extrema[k]]); };
  while (extrema.size() > wanted) {
    const std::size_t last = extrema.size() - 1;
    if (extrema.size() == wanted + 1) {
      extrema.erase(extrema.begin() + (size(0) < size(last) ? 0 : static_cast<long>(last)));
      continue;
    }
    std::size_t smallest = 0;
    for (std::size_t k = 1; k <= last; ++k) {
      if (size(k) < size(smallest)) smallest = k;
    }
    if (smallest == 0 || smallest == last) {
      extrema.erase(extrema.begin() + static_cast<long>(smallest));
      continue;
    }
    const std::size_t weaker =
        size(smallest - 1) < size(smallest + 1) ? smallest - 1 : smallest + 1;
    extrema.erase(extrema.begin() + static_cast<long>(std::max(smallest, weaker)));
    extrema.erase(extrema.begin() + static_cast<long>(std::min(smallest, weaker)));
  }
}

std::vector<std::size_t> EvenReference(std::size_t gridSize, std::size_t points) {
  std::vector<std::size_t> reference(points);
  for (std::size_t k = 0; k < points; ++k) reference[k] = k * (gridSize - 1) / (points - 1);
  return reference;
}

// The weighted error of a kernel's own taps on the grid.
std::vector<double> TapsErrors(const ExchangeGrid& grid, std::span<const double> taps) {
  const std::vector<double> a = CosineSeriesFromTaps(taps);
  const double phase = SeriesPhase(taps.size());
  std::vector<double> error(grid.x.size());
  for (std::size_t i = 0; i < error.size(); ++i) {
    const double f = grid.frequency[i];
    const double amplitude = SeriesAmplitude(a, phase, f) / AmplitudeFactor(taps.size(), f);
    error[i] = grid.weight[i] * (grid.desired[i] - amplitude);
  }
  return error;
}

// Where the exchange starts, and the largest error of a kernel it must beat.
struct Start {
  std::vector<std::size_t> reference;
  double bound = std::numeric_limits<double>::infinity();
};

// The extrema of the least-squares design's error, which ripples much as
// the minimax one does. Evenly spread points would do in exact arithmetic,
// but for long kernels they can be fitted almost exactly (delta near 1e-28);
// the error between them is then wild and the next exchange leaves holes
// the polynomial runs away in. Evenly spread points remain the fallback.
Start InitialReference(std::size_t count, std::span<const DesignBand> bands,
                       const ExchangeGrid& grid, std::size_t points) {
  const OptimalDesign leastSquares = SolveLeastSquares(count, bands);
  if (!leastSquares.ok) return {EvenReference(grid.x.size(), points)};
  const std::vector<double> error = TapsErrors(grid, leastSquares.taps);
  Start start{AlternatingExtrema(grid, error, 0.0), LargestMagnitude(error)};
  if (start.reference.size() < points) {
    start.reference = EvenReference(grid.x.size(), points);
  } else {
    TrimExtrema(start.reference, error, points);
  }
  return start;
}

std::vector<double> TapsFromFit(std::size_t count, const BarycentricPolynomial& p) {
  std::vector<double> samples((count - 1) / 2 + 1);
  for (std::size_t m = 0; m < samples.size(); ++m) {
    const double f = static_cast<double>(m) / static_cast<double>(count);
    samples[m] = AmplitudeFactor(count, f) * p(std::cos(2.0 * std::numbers::pi * f));
  }
  return TapsFromAmplitudeSamples(count, samples);
}

// One exchange: the fit on the reference, its error's largest magnitude on
// the grid, and the alternating extrema that make the next reference.
struct Step {
  Fit fit;
  double largest = 0.0;
  std::vector<std::size_t> next;
};

Step Exchange(const ExchangeGrid& grid, const std::vector<std::size_t>& reference,
              std::size_t points) {
  Fit fit = FitReference(grid, reference);
  const std::vector<double> error = WeightedErrors(grid, fit.polynomial);
  const double largest = LargestMagnitude(error);
  // The error at the reference is |delta| but for rounding, which grows
  // with the length (the last point is interpolated, not fitted): some
  // slack keeps reference points from dropping out on it.
  const double level = std::max(0.0, std::fabs(fit.delta) - kSlack * largest);
  std::vector<std::size_t> next = AlternatingExtrema(grid, error, level);
  // Should rounding still leave too few, every alternating extremum takes
  // part, and the trimming keeps the largest.
  if (next.size() < points) next = AlternatingExtrema(grid, error, 0.0);
  if (next.size() >= points) TrimExtrema(next, error, points);
  return {std::move(fit), largest, std::move(next)};
}

// The largest weighted gain on the grid: what "small" is measured against.
double ErrorScale(const ExchangeGrid& grid) {
  double scale = 0.0;
  for (std::size_t i = 0; i < grid.x.size(); ++i) {
    scale = std::max(scale, grid.weight[i] * std::fabs(grid.desired[i]));
  }
  return scale;
}

// The exchange from one start to the end: taps that do what the fit
// promised, or why there are none.
OptimalDesign ExchangeFrom(std::size_t count, const ExchangeGrid& grid, std::size_t points,
                           const Start& start, int maxIterations, double giveUpAbove) {
  OptimalDesign design;
  const double scale = ErrorScale(grid);
  std::vector<std::size_t> reference = start.reference;
  for (design.iterations = 1;; ++design.iterations) {
    Step step = Exchange(grid, reference, points);
    // The levelled error of any alternating reference is a lower bound on
    // the minimax error (de la Vallee Poussin): past the caller's limit no
    // kernel of this length can do, and the rest of the exchange is waste.
    if (std::fabs(step.fit.delta) > giveUpAbove) {
      design.error = "the minimax error exceeds " + std::to_string(giveUpAbove);
      design.exceedsLimit = true;
      return design;
    }
    const bool levelled = step.largest - std::fabs(step.fit.delta) <= kSlack * step.largest;
    if (step.largest <= kExactFit * scale || step.next == reference || levelled) {
      design.taps = TapsFromFit(count, step.fit.polynomial);
      // The taps must do what the fit promised, and a minimax kernel does
      // at least as well as the least-squares one; rounding in long designs
      // can break either, and the exchange alone would not notice.
      const double achieved = LargestMagnitude(TapsErrors(grid, design.taps));
      const double promised = std::min(step.largest, start.bound);
      if (achieved <= kTapsAgree * promised + kExactFit * scale) break;
      design.taps.clear();
      design.error = "the taps lost the accuracy of the fit after " +
                     std::to_string(design.iterations) + " iterations (rounding)";
      return design;
    }
    if (!std::isfinite(step.fit.delta) || step.next.size() < points) {
      design.error = "lost the alternation of the error after " +
                     std::to_string(design.iterations) + " iterations (rounding)";
      return design;
    }
    if (design.iterations >= maxIterations) {
      design.error = "did not converge in " + std::to_string(maxIterations) + " iterations";
      return design;
    }
    reference = std::move(step.next);
  }
  design.ok = true;
  return design;
}

}  // namespace

OptimalDesign DesignEquiripple(std::size_t count, std::span<const DesignBand> bands,
                               int maxIterations, double giveUpAbove) {
  OptimalDesign design;
  design.error = CheckOptimalDesign(count, bands);
  if (!design.error.empty()) return design;
  const ExchangeGrid grid = MakeExchangeGrid(count, bands);
  const std::size_t points = (count + 1) / 2 + 1;
  if (grid.x.size() < points) {
    design.error = "the bands leave too few frequencies for " + std::to_string(count) + " taps";
    return design;
  }
  // Rounding can derail an exchange from one start and not from another:
  // the reference it reaches after a few steps differs, and so do the
  // nearly equal extrema it must choose between. The least-squares start
  // comes first (it is the better one far more often); the evenly spread
  // one is tried when it fails, and must beat the same least-squares bound.
  const Start first = InitialReference(count, bands, grid, points);
  design = ExchangeFrom(count, grid, points, first, maxIterations, giveUpAbove);
  if (!design.ok && !design.exceedsLimit) {
    const Start even{EvenReference(grid.x.size(), points), first.bound};
    OptimalDesign second = ExchangeFrom(count, grid, points, even, maxIterations, giveUpAbove);
    if (second.ok || second.exceedsLimit) {
      design = std::move(second);
    } else {
      design.exchangeFailed = true;
      return design;
    }
  }
  if (design.ok) design.largestWeightedError = LargestWeightedError(design.taps, bands);
  return design;
}

}  // namespace brindlevar
