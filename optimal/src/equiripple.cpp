// The minimax design by the Remez exchange, on the continuous response.
//
// Each exchange fits P to the reference in barycentric form (reference_fit),
// reads P's Chebyshev coefficients off its values at Chebyshev points, and
// looks at the error on a dense even grid by one DCT; every local extremum
// found there is refined to the top of the parabola through its three grid
// points, band edges are evaluated exactly, and the next reference keeps
// the old points, so that it always alternates. Long designs start from the
// reference of a design about half as long, scaled band by band (Filip,
// "A robust and scalable implementation of the Parks-McClellan algorithm
// for designing FIR filters", 2016): a handful of exchanges then suffice,
// where the usual evenly spread start needs dozens and, for thousands of
// taps, loses itself in rounding.
//
// Whatever the exchange says, the taps are measured from scratch
// (response_check) before they are returned.
#include <Eigen/Core>
#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "band_check.h"
#include "cosine_transform.h"
#include "optimal/optimal_design.h"
#include "reference_fit.h"
#include "response_check.h"

namespace brindlevar {
namespace {

// The exchange has converged when the largest error is within this
// fraction of the levelled one, which bounds the minimax error from below
// (de la Vallee Poussin): the design is then this close to the minimax.
constexpr double kLevelled = 1e-6;

// Rounding moves the error of long designs by about 1e-6 of itself from
// one exchange to the next: a start that stalls is still levelled when its
// best fit came within this of its levelled error.
constexpr double kRoundingLevelled = 1e-4;

// How far the measured error of the taps may be from the exchange's claim.
constexpr double kAgree = 0.01;

// Below this fraction of the largest weighted gain an error is rounding:
// a design whose error reaches it is as good as double precision allows,
// levelled or not.
constexpr double kPrecisionFloor = 1e-12;

// Long designs whose error cannot be levelled but is below this fraction
// of the largest weighted gain are taken to be limited by rounding: the
// best kernel reached is returned, flagged.
constexpr double kRoundingRegion = 1e-8;

// Shorter lengths tried when a design is limited by rounding, for designs
// of up to so many taps (each probe costs about as much as the design).
constexpr int kShorterProbes = 5;
constexpr std::size_t kShorterProbesUpTo = 4096;

// Designs with up to this many unknowns may have their taps fitted by least
// squares (a QR decomposition, cubic in the unknowns).
constexpr std::size_t kLeastSquaresTapsUnknowns = 1024;

// A rise of the levelled error by at least this fraction counts as
// progress even when the largest error does not fall.
constexpr double kProgress = 1e-6;

// Exchanges in a row that find no better kernel before one start is given
// up: rounding then moves the error more than the exchange does.
constexpr int kStall = 8;

// Designs with up to this many unknowns are tried from evenly spread points
// too when the shorter designs' starts fail.
constexpr std::size_t kEvenRetryUnknowns = 1024;

// How levelled a shorter design must be to give a longer one its start.
constexpr double kStartLevelled = 1e-3;

// Designs with up to this many unknowns start from evenly spread points;
// longer ones from a shorter design's reference.
constexpr std::size_t kEvenStartUnknowns = 64;

// Dense grid points per interval of the Chebyshev points: about 16 per
// ripple of the error, so that the parabola through a peak's top three
// points finds it within about 1e-5 of its height.
constexpr std::size_t kGridPerInterval = 64;

// One reference point: a frequency and the band it lies in.
struct Located {
  double f;
  std::size_t band;
};

// A candidate for the next reference: where, its signed weighted error.
struct Extremum {
  double f;
  double error;
  std::size_t band;
};

struct Problem {
  std::size_t count;
  std::span<const DesignBand> bands;
  std::size_t points;  // r + 1

  ReferencePoint At(const Located& p) const {
    const DesignBand& band = bands[p.band];
    const double c = AmplitudeFactor(count, p.f);
    return {p.f, band.gain / c, band.weight * c};
  }
  // The weighted error w (g - c P) where P takes the value `polynomial`.
  double Error(double f, std::size_t band, double polynomial) const {
    return bands[band].weight * (bands[band].gain - AmplitudeFactor(count, f) * polynomial);
  }
  // A band that starts where the one below ends starts a little above it:
  // one frequency cannot carry two reference points.
  double Bottom(std::size_t band) const {
    const double lower = bands[band].lower;
    const bool touching = band > 0 && bands[band - 1].upper >= lower;
    return touching ? lower + 1e-3 / static_cast<double>(count) : lower;
  }
  // An even count's amplitude is 0 at 0.5 whatever the taps: that point
  // says nothing and cannot carry a reference point.
  double Top(std::size_t band) const {
    const double upper = bands[band].upper;
    return count % 2 == 0 && upper >= 0.5 ? 0.5 - 0.25 / static_cast<double>(count) : upper;
  }
};

double ErrorScale(std::span<const DesignBand> bands) {
  double scale = 0.0;
  for (const DesignBand& band : bands) scale = std::max(scale, band.weight * std::fabs(band.gain));
  return scale;
}

double ParabolaTop(const Extremum& a, const Extremum& b, const Extremum& c, double& value) {
  value = b.error;
  const double d1 = (b.error - a.error) / (b.f - a.f);
  const double d2 = (c.error - b.error) / (c.f - b.f);
  const double bend = (d2 - d1) / (c.f - a.f);
  if (!(bend != 0.0)) return b.f;
  const double top = (a.f + b.f) / 2.0 - d1 / (2.0 * bend);
  if (!(top > a.f && top < c.f)) return b.f;
  value = a.error + d1 * (top - a.f) + bend * (top - a.f) * (top - b.f);
  return top;
}

// The local extrema of the error, band by band, band edges included,
// each refined between its grid neighbours.
template <typename Real>
std::vector<Extremum> LocalExtrema(const Problem& problem, const ReferenceFit<Real>& fit,
                                   std::span<const double> dense) {
  const auto step = 2.0 * static_cast<double>(dense.size() - 1);  // f = j / step
  std::vector<Extremum> found;
  std::vector<Extremum> samples;
  for (std::size_t b = 0; b < problem.bands.size(); ++b) {
    const double lower = problem.Bottom(b);
    const double top = problem.Top(b);
    samples.clear();
    samples.push_back({lower, problem.Error(lower, b, fit(lower)), b});
    const auto first = static_cast<std::size_t>(std::floor(lower * step)) + 1;
    for (std::size_t j = first; static_cast<double>(j) < top * step; ++j) {
      const double f = static_cast<double>(j) / step;
      samples.push_back({f, problem.Error(f, b, dense[j]), b});
    }
    samples.push_back({top, problem.Error(top, b, fit(top)), b});
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double sign = samples[i].error < 0.0 ? -1.0 : 1.0;
      const double e = sign * samples[i].error;
      const bool left = i == 0 || e >= sign * samples[i - 1].error;
      const bool right = i + 1 == samples.size() || e > sign * samples[i + 1].error;
      if (!left || !right) continue;
      if (i == 0 || i + 1 == samples.size()) {
        found.push_back(samples[i]);
        continue;
      }
      double value = 0.0;
      const double f = ParabolaTop(samples[i - 1], samples[i], samples[i + 1], value);
      // The parabola's height is good to about 1e-5 of the ripple, too
      // coarse to tell a levelled error: the top is evaluated exactly.
      found.push_back({f, problem.Error(f, b, fit(f)), b});
    }
  }
  return found;
}

// Of neighbours with one sign only the largest stays, and of two at one
// frequency (an old reference point found again) only one.
std::vector<Extremum> Alternating(const std::vector<Extremum>& sorted) {
  std::vector<Extremum> kept;
  for (const Extremum& e : sorted) {
    if (!kept.empty() && ((kept.back().error < 0.0) == (e.error < 0.0) || kept.back().f == e.f)) {
      if (std::fabs(e.error) > std::fabs(kept.back().error)) kept.back() = e;
    } else {
      kept.push_back(e);
    }
  }
  return kept;
}

// Drops extrema until `wanted` remain, keeping the signs alternating: one
// surplus goes from an end; otherwise the smallest goes, and if it was
// inside, the smaller of its neighbours (which now share a sign) with it.
void Trim(std::vector<Extremum>& extrema, std::size_t wanted) {
  const auto size = [&](std::size_t k) { return std::fabs(extrema[k].error); };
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

// One exchange: the fit on the reference, the largest error it leaves, and
// the next reference.
struct Step {
  double delta = 0.0;
  double largest = 0.0;  // of the fitted polynomial's weighted error
  std::vector<Located> next;
};

// P on the dense grid f = j / (2 (size - 1)), j = 0..size - 1. In double,
// from P's Chebyshev coefficients by one DCT. In long double, used where a
// wide gap between bands makes P there (and so the coefficients, which
// sample it there too) far less accurate than at the nodes, P is evaluated
// in barycentric form at every grid point inside a band, on a grid a
// quarter as dense to keep the cost down; the gaps are left at 0.
template <typename Real>
std::vector<double> DenseValues(const Problem& problem, const ReferenceFit<Real>& fit) {
  const std::size_t degree = std::max<std::size_t>(problem.points - 2, 1);
  std::size_t intervals = 2;
  if constexpr (std::is_same_v<Real, double>) {
    while (intervals < kGridPerInterval * degree) intervals *= 2;
    return CosineSums(fit.ChebyshevCoefficients(degree), intervals);
  } else {
    while (intervals < kGridPerInterval / 4 * degree) intervals *= 2;
    std::vector<double> dense(intervals + 1, 0.0);
    const double step = 2.0 * static_cast<double>(intervals);
    for (const DesignBand& band : problem.bands) {
      const auto first = static_cast<std::size_t>(std::floor(band.lower * step));
      const auto last = std::min(intervals, static_cast<std::size_t>(std::ceil(band.upper * step)));
      for (std::size_t j = first; j <= last; ++j) dense[j] = fit(static_cast<double>(j) / step);
    }
    return dense;
  }
}

std::vector<ReferencePoint> PointsOf(const Problem& problem,
                                     const std::vector<Located>& reference) {
  std::vector<ReferencePoint> points(reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) points[k] = problem.At(reference[k]);
  return points;
}

template <typename Real>
Step Exchange(const Problem& problem, const std::vector<Located>& reference) {
  const ReferenceFit<Real> fit(PointsOf(problem, reference));
  Step step;
  step.delta = fit.Delta();
  const std::vector<Extremum> local = LocalExtrema(problem, fit, DenseValues(problem, fit));

  // The old reference, whose error is +-delta, keeps the next one
  // alternating whatever rounding does to the new extrema; these replace
  // it wherever they are larger.
  const double level = std::fabs(step.delta);
  std::vector<Extremum> merged;
  merged.reserve(local.size() + reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) {
    merged.push_back({reference[k].f, k % 2 == 0 ? step.delta : -step.delta, reference[k].band});
  }
  bool undefined = false;
  for (const Extremum& e : local) {
    if (std::isnan(e.error)) undefined = true;
    if (std::fabs(e.error) >= level) merged.push_back(e);
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Extremum& a, const Extremum& b) { return a.f < b.f; });
  std::vector<Extremum> next = Alternating(merged);
  Trim(next, problem.points);
  step.next.reserve(next.size());
  for (const Extremum& e : next) {
    step.next.push_back({e.f, e.band});
    step.largest = std::max(step.largest, std::fabs(e.error));
  }
  if (undefined) step.largest = std::nan("");
  return step;
}

// Where one start of the exchange ended.
struct Run {
  bool levelled = false;
  bool exceeded = false;
  int iterations = 0;
  double claimed = 0.0;            // the largest error of the taps, as the exchange sees it
  std::vector<Located> fitted;     // the reference of the best fit
  std::vector<Located> reference;  // the extrema of the best fit
};

// The taps of the fit to `fitted`, read off a fit in `Real`.
template <typename Real>
std::vector<double> TapsOf(const Problem& problem, const std::vector<Located>& fitted) {
  const ReferenceFit<Real> fit(PointsOf(problem, fitted));
  return TapsFromChebyshev(problem.count, fit.ChebyshevCoefficients(problem.points - 2));
}

// The exchange from `reference` until the largest error is within
// `levelled` of the levelled one, or it stalls, or `maxIterations`.
template <typename Real>
Run ExchangeFrom(const Problem& problem, std::vector<Located> reference, int maxIterations,
                 double giveUpAbove, double levelled = kLevelled) {
  Run run;
  run.claimed = std::numeric_limits<double>::infinity();
  double bestDelta = 0.0;
  const double floor = kPrecisionFloor * ErrorScale(problem.bands);
  int stalled = 0;
  double largestDelta = 0.0;
  for (run.iterations = 1;; ++run.iterations) {
    Step step = Exchange<Real>(problem, reference);
    // Any alternating reference's levelled error bounds the minimax from
    // below: past the caller's limit no kernel of this length can do.
    if (std::fabs(step.delta) > giveUpAbove) {
      run.exceeded = true;
      return run;
    }
    if (step.largest < run.claimed) {
      run.claimed = step.largest;
      run.fitted = reference;
      bestDelta = std::fabs(step.delta);
      run.reference = step.next;
      stalled = 0;
    } else if (std::fabs(step.delta) > (1.0 + kProgress) * largestDelta) {
      // The levelled error still climbs: a misplaced extremum can travel
      // along a wide band for a dozen exchanges before the error levels.
      stalled = 0;
    } else {
      ++stalled;
    }
    largestDelta = std::max(largestDelta, std::fabs(step.delta));
    if (step.largest <= (1.0 + levelled) * std::fabs(step.delta)) {
      run.levelled = true;
      break;
    }
    if (stalled >= kStall) {
      run.levelled = run.claimed <= (1.0 + std::max(levelled, kRoundingLevelled)) * bestDelta;
      break;
    }
    if (step.largest <= floor || run.iterations >= maxIterations) break;
    if (step.next.size() < problem.points) break;
    reference = std::move(step.next);
  }
  return run;
}

// `points` frequencies spread evenly over the bands together, both ends
// of the whole included.
std::vector<Located> EvenStart(const Problem& problem) {
  double total = 0.0;
  for (std::size_t b = 0; b < problem.bands.size(); ++b) {
    total += problem.Top(b) - problem.Bottom(b);
  }
  std::vector<Located> reference;
  std::size_t b = 0;
  double before = 0.0;  // the widths of the bands below b
  for (std::size_t k = 0; k < problem.points; ++k) {
    const double at = total * static_cast<double>(k) / static_cast<double>(problem.points - 1);
    while (b + 1 < problem.bands.size() && at > before + (problem.Top(b) - problem.Bottom(b))) {
      before += problem.Top(b) - problem.Bottom(b);
      ++b;
    }
    const double f = std::min(problem.Top(b), problem.Bottom(b) + (at - before));
    if (!reference.empty() && f <= reference.back().f) return {};
    reference.push_back({f, b});
  }
  return reference;
}

// A shorter design's reference stretched to `points`: each band keeps its
// share of the points, placed by linear interpolation between the shorter
// design's points in that band.
std::vector<Located> ScaledReference(const std::vector<Located>& shorter, const Problem& problem) {
  const std::size_t bands = problem.bands.size();
  std::vector<std::vector<double>> inBand(bands);
  for (const Located& p : shorter) inBand[p.band].push_back(p.f);
  const double ratio = static_cast<double>(problem.points) / static_cast<double>(shorter.size());
  std::vector<std::size_t> share(bands);
  std::vector<std::pair<double, std::size_t>> remainders;
  std::size_t given = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    const double exact = ratio * static_cast<double>(inBand[b].size());
    share[b] = static_cast<std::size_t>(std::floor(exact));
    given += share[b];
    if (!inBand[b].empty()) remainders.push_back({exact - std::floor(exact), b});
  }
  std::sort(remainders.begin(), remainders.end(), std::greater<>());
  for (std::size_t i = 0; given < problem.points && !remainders.empty(); ++i, ++given) {
    ++share[remainders[i % remainders.size()].second];
  }
  std::vector<Located> reference;
  for (std::size_t b = 0; b < bands; ++b) {
    const std::vector<double>& from = inBand[b];
    for (std::size_t i = 0; i < share[b]; ++i) {
      double f = from.front();
      if (from.size() > 1 && share[b] > 1) {
        const double t = static_cast<double>(i) * static_cast<double>(from.size() - 1) /
                         static_cast<double>(share[b] - 1);
        const auto below = std::min(static_cast<std::size_t>(t), from.size() - 2);
        f = from[below] + (t - static_cast<double>(below)) * (from[below + 1] - from[below]);
      } else if (share[b] > 1) {
        f = problem.Bottom(b) + (problem.Top(b) - problem.Bottom(b)) * static_cast<double>(i) /
                                    static_cast<double>(share[b] - 1);
      }
      if (!reference.empty() && f <= reference.back().f) return {};
      reference.push_back({f, b});
    }
  }
  return reference;
}

Problem ProblemOf(std::size_t count, std::span<const DesignBand> bands) {
  return {count, bands, (count + 1) / 2 + 1};
}

// The taps whose P fits the long double fit's P on the bands alone, in
// the least-squares sense, at twice as many points as unknowns. The
// complete orthogonal decomposition drops the directions the bands barely
// see (P in a wide gap), which would otherwise take rounding and grow
// without bound; what remains is as accurate on the bands as rounding of
// the matrix allows, however ill-conditioned the gap makes it.
std::vector<double> TapsOnBands(const Problem& problem, const std::vector<Located>& fitted) {
  const ReferenceFit<long double> fit(PointsOf(problem, fitted));
  const std::size_t unknowns = problem.points - 1;
  double covered = 0.0;
  for (std::size_t b = 0; b < problem.bands.size(); ++b)
    covered += problem.Top(b) - problem.Bottom(b);
  std::vector<double> frequencies;
  for (std::size_t b = 0; b < problem.bands.size(); ++b) {
    const double width = problem.Top(b) - problem.Bottom(b);
    const auto points = std::max<std::size_t>(
        2,
        static_cast<std::size_t>(std::ceil(2.0 * static_cast<double>(unknowns) * width / covered)));
    for (std::size_t i = 0; i < points; ++i) {
      frequencies.push_back(problem.Bottom(b) +
                            width * static_cast<double>(i) / static_cast<double>(points - 1));
    }
  }
  Eigen::MatrixXd basis(frequencies.size(), unknowns);
  Eigen::VectorXd values(frequencies.size());
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    const double theta = 2.0 * std::numbers::pi * frequencies[i];
    for (std::size_t k = 0; k < unknowns; ++k) {
      basis(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) =
          std::cos(theta * static_cast<double>(k));
    }
    values(static_cast<Eigen::Index>(i)) = fit(frequencies[i]);
  }
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition;
  decomposition.setThreshold(1e-14);
  decomposition.compute(basis);
  const Eigen::VectorXd coefficients = decomposition.solve(values);
  return TapsFromChebyshev(
      problem.count,
      std::vector<double>(coefficients.data(), coefficients.data() + coefficients.size()));
}

// One start's outcome, its taps measured from scratch.
struct Attempt {
  Run run;
  std::vector<double> taps;
  double measured = std::numeric_limits<double>::infinity();
  // The exchange levelled the error and the taps confirm what it claims.
  bool good = false;
};

void Confirm(const Problem& problem, Attempt& attempt);

Attempt AttemptFrom(const Problem& problem, std::vector<Located> start, int maxIterations,
                    double giveUpAbove, bool precise = false) {
  Attempt attempt;
  attempt.run =
      precise ? ExchangeFrom<long double>(problem, std::move(start), maxIterations, giveUpAbove)
              : ExchangeFrom<double>(problem, std::move(start), maxIterations, giveUpAbove);
  Confirm(problem, attempt);
  return attempt;
}

// The taps of an attempt's best fit, measured, and whether they confirm it.
void Confirm(const Problem& problem, Attempt& attempt) {
  if (attempt.run.exceeded || attempt.run.fitted.empty()) return;
  // What the exchange claims is only believed when the taps confirm it.
  // Taps read off a double fit usually do; where a wide gap between bands
  // makes P there too sensitive for double, a long double fit gives them.
  // Gaps wider still leave P there beyond long double too: then the taps
  // are fitted to P on the bands alone, by least squares.
  const double claimed = attempt.run.claimed;
  const int ways = problem.points - 1 <= kLeastSquaresTapsUnknowns ? 3 : 2;
  for (int way = 0; way < ways; ++way) {
    std::vector<double> taps = way == 0   ? TapsOf<double>(problem, attempt.run.fitted)
                               : way == 1 ? TapsOf<long double>(problem, attempt.run.fitted)
                                          : TapsOnBands(problem, attempt.run.fitted);
    const double measured = MeasureWeightedError(taps, problem.bands);
    if (measured < attempt.measured || std::isnan(measured)) {
      attempt.taps = std::move(taps);
      attempt.measured = measured;
    }
    attempt.good =
        attempt.run.levelled && std::fabs(attempt.measured - claimed) <= kAgree * claimed;
    if (attempt.good) break;
  }
}

// Where a design starts: a reference, and the shorter design it came from.
struct Start {
  std::vector<Located> reference;  // empty when `limited`
  std::size_t fromCount = 0;       // 0: evenly spread points
  Run from;
  // A shorter design in the chain could not level its error: neither can
  // this one, and `from` is the longest design that could.
  bool limited = false;
  std::size_t failedCount = 0;  // when limited: the shortest design found not to level
};

// The start of a design of `count` taps: evenly spread points for short
// designs, else the end of a design of about `fraction` as many taps
// (itself started the same way), scaled. A start need not be levelled to
// the last digit: the longer design's own exchanges do that.
Start StartFor(const Problem& problem, double fraction) {
  const std::size_t unknowns = problem.points - 1;
  if (unknowns <= kEvenStartUnknowns) return {EvenStart(problem), 0, {}, false, 0};
  const auto shorterCount = static_cast<std::size_t>(fraction * static_cast<double>(problem.count));
  const Problem shorter = ProblemOf(shorterCount | 1, problem.bands);
  Start inner = StartFor(shorter, 0.5);
  if (inner.limited) return inner;
  const double unlimited = std::numeric_limits<double>::infinity();
  Run run = ExchangeFrom<double>(shorter, inner.reference, kEquirippleMaxIterations, unlimited,
                                 kStartLevelled);
  // The minimax error falls with the length: a shorter design already
  // lost in rounding means a longer one is lost too. One that is not near
  // rounding may still level from evenly spread points.
  if (!run.levelled && inner.fromCount > 0 &&
      run.claimed <= kRoundingRegion * ErrorScale(problem.bands)) {
    return {{}, inner.fromCount, std::move(inner.from), true, shorter.count};
  }
  if (!run.levelled) {
    run = ExchangeFrom<double>(shorter, EvenStart(shorter), kEquirippleMaxIterations, unlimited,
                               kStartLevelled);
  }
  if (run.reference.size() != shorter.points) return {EvenStart(problem), 0, {}, false, 0};
  std::vector<Located> scaled = ScaledReference(run.reference, problem);
  if (scaled.size() != problem.points) return {EvenStart(problem), 0, {}, false, 0};
  return {std::move(scaled), shorter.count, std::move(run), false, 0};
}

// `taps` centred in `count` taps (count - taps.size() even): the same
// amplitude, a longer delay.
std::vector<double> Padded(std::vector<double> taps, std::size_t count) {
  const std::size_t side = (count - taps.size()) / 2;
  taps.insert(taps.begin(), side, 0.0);
  taps.resize(count, 0.0);
  return taps;
}

// When no start levels a long design its error is near rounding: a kernel
// of fewer taps does as well as double precision lets this one do. The
// longest shorter design that levels is found by halving the distance to
// the full length a few times, and comes back padded with zeros.
Attempt BestShorter(const Problem& problem, std::size_t good, std::size_t bad) {
  Attempt best;
  for (int probe = 0; probe < kShorterProbes; ++probe) {
    std::size_t length = good == 0 ? bad / 2 : (good + bad) / 2;
    if ((problem.count - length) % 2 != 0) --length;
    if (length < 3 || length <= good || length >= bad) break;
    const Problem shorter = ProblemOf(length, problem.bands);
    Start from = StartFor(shorter, 0.5);
    Attempt attempt;
    if (!from.limited && from.reference.size() == shorter.points) {
      attempt = AttemptFrom(shorter, std::move(from.reference), kEquirippleMaxIterations,
                            std::numeric_limits<double>::infinity());
    }
    if (attempt.good) {
      good = length;
      attempt.taps = Padded(std::move(attempt.taps), problem.count);
      if (attempt.measured < best.measured) best = std::move(attempt);
    } else {
      bad = length;
    }
  }
  return best;
}

OptimalDesign Designed(Attempt attempt, bool atPrecisionLimit) {
  OptimalDesign design;
  design.ok = true;
  design.atPrecisionLimit = atPrecisionLimit;
  design.taps = std::move(attempt.taps);
  design.largestWeightedError = attempt.measured;
  design.iterations = attempt.run.iterations;
  return design;
}

}  // namespace

OptimalDesign DesignEquiripple(std::size_t count, std::span<const DesignBand> bands,
                               int maxIterations, double giveUpAbove) {
  OptimalDesign design;
  design.error = CheckOptimalDesign(count, bands);
  if (!design.error.empty()) return design;
  const Problem problem = ProblemOf(count, bands);
  const double scale = ErrorScale(bands);
  // Rounding can derail an exchange from one start and not from another:
  // the reference it reaches differs, and so do the nearly equal extrema it
  // must choose between. Short designs start from evenly spread points,
  // which suit them; long ones from shorter designs, which suit them far
  // better than even points, and from a second length if the first fails.
  const bool evenOnly = problem.points - 1 <= kEvenStartUnknowns;
  // Where bands leave a wide gap for the length, P between them is so
  // sensitive to rounding that double cannot level the error: those
  // designs are tried again with the fit in long double, at twice the cost.
  struct Try {
    double fraction;
    bool precise;
  };
  // A fraction of 0 is the evenly spread start.
  const Try tries[] = {{0.5, false}, {0.75, false}, {0.0, false}, {0.5, true}};
  Attempt closest;          // of the starts that did not level, the best measured
  std::size_t good = 0;     // longest length known to level, 0 if none
  std::size_t bad = count;  // shortest known not to
  for (const Try& t : tries) {
    if (evenOnly ? t.fraction != 0.5 : t.fraction == 0.0 && problem.points > kEvenRetryUnknowns) {
      continue;
    }
    Start from = evenOnly || t.fraction == 0.0 ? Start{EvenStart(problem), 0, {}, false, 0}
                                               : StartFor(problem, t.fraction);
    if (from.limited) {
      // A shorter design, padded, is what double precision allows here;
      // a longer one than the chain reached may be found below.
      const Problem shorter = ProblemOf(from.fromCount, bands);
      Attempt padded;
      padded.run = std::move(from.from);
      Confirm(shorter, padded);
      // Zeros pad both ends alike only when they are even in number: an
      // odd count would leave the kernel off its centre.
      if (padded.good && (count - from.fromCount) % 2 == 0) {
        padded.taps = Padded(std::move(padded.taps), count);
        if (padded.measured < closest.measured) closest = std::move(padded);
        good = from.fromCount;
      }
      bad = from.failedCount;
      break;
    }
    std::vector<Located> start = std::move(from.reference);
    if (start.size() != problem.points) {
      design.error = "the bands leave too little room for " + std::to_string(count) + " taps";
      design.exchangeFailed = true;
      return design;
    }
    Attempt attempt = AttemptFrom(problem, std::move(start), maxIterations, giveUpAbove, t.precise);
    if (attempt.run.exceeded) {
      design.error = "the minimax error exceeds " + NumberText(giveUpAbove);
      design.exceedsLimit = true;
      design.iterations = attempt.run.iterations;
      return design;
    }
    if (attempt.good) return Designed(std::move(attempt), false);
    if (attempt.measured < closest.measured) closest = std::move(attempt);
    if (closest.measured <= kPrecisionFloor * scale) break;
  }
  // The error of an exact fit (a flat band) or of a design far below what
  // double resolves is rounding noise, with nothing to level.
  if (closest.measured <= kPrecisionFloor * scale) return Designed(std::move(closest), true);
  const bool outOfIterations = closest.run.iterations >= maxIterations && !closest.good;
  if (bad <= kShorterProbesUpTo && !outOfIterations) {
    Attempt shorter = BestShorter(problem, good, bad);
    if (shorter.measured < closest.measured) closest = std::move(shorter);
  }
  // A shorter design that levels, padded, or a full one in the region of
  // rounding: the best double precision gives.
  if (closest.good || closest.measured <= kRoundingRegion * scale) {
    return Designed(std::move(closest), true);
  }
  design.iterations = closest.run.iterations;
  design.error = closest.run.iterations >= maxIterations
                     ? "did not converge in " + std::to_string(maxIterations) + " iterations"
                     : "the exchange could not level the error";
  design.exchangeFailed = true;
  return design;
}

}  // namespace brindlevar
