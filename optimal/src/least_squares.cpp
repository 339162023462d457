// The weighted least-squares design: minimise
//
//   J(a) = sum over bands of weight * integral over the band of (A(f) - gain)^2 df
//
// over the cosine-series coefficients a of the amplitude. J is quadratic, so
// its minimum solves the normal equations Q a = c with
//
//   Q[j][k] = (S(t_j - t_k) + S(t_j + t_k)) / 2,   c[j] = G(t_j),
//   S(t) = sum of weight * integral of cos(2 pi t f) df,  G the same with weight * gain,
//
// where t_k = k (odd counts) or k + 1/2 (even counts). t_j +- t_k are whole
// numbers, so S is tabulated once at 0..count-1 and Q filled from the table.
//
// A transition band (a gap between bands) of width g leaves about 2 g K of
// the K coefficients' directions almost free: amplitudes that live in the
// gap and nearly vanish on the bands. Their eigenvalues in Q fall far below
// its rounding (1e-16 of the largest, and lower), so a plain solve gives
// them whatever the rounding says: the bands still fit, but the gap holds
// wild values or the factorisation stops. A small ridge (Q + mu I) pins
// those directions near zero, costing J about mu |a|^2, far below anything
// a filter shows; a few steps of refinement against Q itself then restore
// every direction Q determines, so well-conditioned designs come out as the
// exact minimum.
#include "least_squares.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "band_check.h"
#include "cosine_series.h"
#include "optimal/optimal_design.h"

namespace brindlevar {
namespace {

// The ridge, relative to Q's largest diagonal entry: well above the
// rounding of Q's entries (1e-16 of it), far below what any band's fit
// needs. Should the factorisation still meet a pivot lost in rounding (very
// long kernels), the ridge grows by kRidgeGrowth, up to kLargestRidge.
constexpr double kRidge = 1e-13;
constexpr double kRidgeGrowth = 100.0;
constexpr double kLargestRidge = 1e-9;
// Steps of refinement: each shrinks the error in a direction of eigenvalue
// lambda by mu / (lambda + mu).
constexpr int kRefinements = 4;
// A band whose weight times width is below this fraction of the sum over
// all bands is lost in the rounding of Q next to the others: its fit would
// be noise.
constexpr double kSmallestBandShare = 1e-10;
// An amplitude in a gap this many times the largest gain is no filter: the
// gaps leave too many directions free for the taps to be determined.
constexpr double kLargestGapGain = 10.0;

// Integral of cos(2 pi t f) over lower..upper, written as a product so that
// nothing cancels for the large t of long kernels:
// (upper - lower) cos(pi t (upper + lower)) sinc(t (upper - lower)).
double CosineIntegral(double t, double lower, double upper) {
  const double width = upper - lower;
  const double z = std::numbers::pi * t * width;
  const double sinc = z == 0.0 ? 1.0 : std::sin(z) / z;
  return width * std::cos(std::numbers::pi * t * (upper + lower)) * sinc;
}

// sum over bands of weight * (gain if `withGain`) * integral of cos(2 pi t f),
// the weights scaled by `scale`.
double BandSum(std::span<const DesignBand> bands, double t, bool withGain, double scale) {
  double sum = 0.0;
  for (const DesignBand& band : bands) {
    const double factor = scale * (withGain ? band.weight * band.gain : band.weight);
    sum += factor * CosineIntegral(t, band.lower, band.upper);
  }
  return sum;
}

// "" when every band weighs enough to be fitted beside the others.
std::string CheckBandShares(std::span<const DesignBand> bands) {
  double total = 0.0;
  for (const DesignBand& band : bands) total += band.weight * (band.upper - band.lower);
  for (const DesignBand& band : bands) {
    if (band.weight * (band.upper - band.lower) < kSmallestBandShare * total) {
      const auto heaviest = std::max_element(
          bands.begin(), bands.end(),
          [](const DesignBand& a, const DesignBand& b) { return a.weight < b.weight; });
      return "the weights " + NumberText(band.weight) + " (band " + NumberText(band.lower) + ".." +
             NumberText(band.upper) + ") and " + NumberText(heaviest->weight) +
             " differ too much for double precision: a band's weight times its width must be "
             "at least " +
             NumberText(kSmallestBandShare) + " of the sum over all bands";
    }
  }
  return {};
}

// Q as its table S (Q[j][k] = (S[|j - k|] + S[j + k + shift]) / 2), and c.
// Q itself is only ever held once, damped and then factorised in place.
struct NormalEquations {
  std::vector<double> s;
  std::size_t shift = 0;  // 1 for even counts, whose t_j + t_k is j + k + 1
  Eigen::VectorXd c;

  double Q(Eigen::Index j, Eigen::Index k) const {
    return 0.5 * (s[static_cast<std::size_t>(std::abs(j - k))] +
                  s[static_cast<std::size_t>(j + k) + shift]);
  }
  Eigen::VectorXd Times(const Eigen::VectorXd& a) const {
    Eigen::VectorXd product = Eigen::VectorXd::Zero(a.size());
    for (Eigen::Index j = 0; j < a.size(); ++j) {
      double sum = 0.0;
      for (Eigen::Index k = 0; k < a.size(); ++k) sum += Q(j, k) * a(k);
      product(j) = sum;
    }
    return product;
  }
};

NormalEquations Equations(std::size_t count, std::span<const DesignBand> bands) {
  // The weights scaled so the largest is 1: the ridge and the checks are
  // then relative by construction, and no entry overflows.
  double heaviest = 0.0;
  for (const DesignBand& band : bands) heaviest = std::max(heaviest, band.weight);
  const double scale = 1.0 / heaviest;
  const auto unknowns = static_cast<Eigen::Index>((count + 1) / 2);
  const double phase = SeriesPhase(count);
  NormalEquations equations{std::vector<double>(count), count % 2 == 0 ? 1u : 0u,
                            Eigen::VectorXd(unknowns)};
  for (std::size_t t = 0; t < count; ++t) {
    equations.s[t] = BandSum(bands, static_cast<double>(t), false, scale);
  }
  for (Eigen::Index j = 0; j < unknowns; ++j) {
    equations.c(j) = BandSum(bands, static_cast<double>(j) + phase, true, scale);
  }
  return equations;
}

// The ridge-regularised solution refined against Q; false if even the
// largest ridge leaves the factorisation without a positive pivot.
bool SolveWithRidge(const NormalEquations& equations, Eigen::VectorXd& a) {
  const Eigen::Index n = equations.c.size();
  double largest = 0.0;
  for (Eigen::Index j = 0; j < n; ++j) largest = std::max(largest, equations.Q(j, j));
  Eigen::MatrixXd damped(n, n);
  for (double ridge = kRidge; ridge <= kLargestRidge; ridge *= kRidgeGrowth) {
    // Only the lower triangle is read by the factorisation.
    for (Eigen::Index k = 0; k < n; ++k) {
      for (Eigen::Index j = k; j < n; ++j) damped(j, k) = equations.Q(j, k);
      damped(k, k) += ridge * largest;
    }
    const Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> factor(damped);
    if (factor.info() != Eigen::Success) continue;
    a = factor.solve(equations.c);
    for (int step = 0; step < kRefinements; ++step) {
      a += factor.solve(equations.c - equations.Times(a));
    }
    if (a.allFinite()) return true;
    a = Eigen::VectorXd::Zero(n);
  }
  return false;
}

// The largest |A(f)| outside the bands (0 when they leave no gap), with
// where it lies, on a grid of 4 points per 1 / count.
struct GapPeak {
  double amplitude = 0.0;
  double at = 0.0;
};
GapPeak LargestGapAmplitude(std::span<const double> a, std::size_t count,
                            std::span<const DesignBand> bands) {
  GapPeak peak;
  const double phase = SeriesPhase(count);
  const double step = 0.25 / static_cast<double>(count);
  double lower = 0.0;
  auto scan = [&](double from, double to) {
    if (!(to > from)) return;
    const auto intervals = static_cast<std::size_t>(std::ceil((to - from) / step));
    for (std::size_t i = 0; i <= intervals; ++i) {
      const double f = from + (to - from) * static_cast<double>(i) / static_cast<double>(intervals);
      const double amplitude = std::fabs(SeriesAmplitude(a, phase, f));
      if (amplitude > peak.amplitude) peak = {amplitude, f};
    }
  };
  for (const DesignBand& band : bands) {
    scan(lower, band.lower);
    lower = band.upper;
  }
  scan(lower, 0.5);
  return peak;
}

}  // namespace

OptimalDesign SolveLeastSquares(std::size_t count, std::span<const DesignBand> bands) {
  OptimalDesign design;
  design.error = CheckOptimalDesign(count, bands);
  if (design.error.empty()) design.error = CheckBandShares(bands);
  if (!design.error.empty()) return design;
  const NormalEquations equations = Equations(count, bands);
  Eigen::VectorXd a;
  if (!SolveWithRidge(equations, a)) {
    design.error = "the normal equations of " + std::to_string(count) +
                   " taps lost every pivot to rounding (use fewer taps)";
    return design;
  }
  const std::span<const double> series(a.data(), static_cast<std::size_t>(a.size()));
  double largestGain = 0.0;
  for (const DesignBand& band : bands) largestGain = std::max(largestGain, std::fabs(band.gain));
  const GapPeak gap = LargestGapAmplitude(series, count, bands);
  if (gap.amplitude > kLargestGapGain * largestGain) {
    design.error = "the gaps between the bands leave " + std::to_string(count) +
                   " least-squares taps undetermined: the amplitude reaches " +
                   NumberText(gap.amplitude) + " at " + NumberText(gap.at) +
                   " (narrow the gaps or use fewer taps)";
    return design;
  }
  design.taps = TapsFromCosineSeries(count, series);
  design.ok = true;
  return design;
}

OptimalDesign DesignLeastSquares(std::size_t count, std::span<const DesignBand> bands) {
  OptimalDesign design = SolveLeastSquares(count, bands);
  if (design.ok) design.largestWeightedError = LargestWeightedError(design.taps, bands);
  return design;
}

}  // namespace brindlevar
