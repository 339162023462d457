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
#include "least_squares.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <cmath>
#include <numbers>
#include <vector>

#include "band_check.h"
#include "cosine_series.h"
#include "optimal/optimal_design.h"

namespace brindlevar {
namespace {

// Below this ratio of smallest to largest pivot the rounding of Q alone
// moves the taps by whole units: the design is noise, not a filter.
constexpr double kSmallestPivot = 1e-14;

// Integral of cos(2 pi t f) over lower..upper, written as a product so that
// nothing cancels for the large t of long kernels:
// (upper - lower) cos(pi t (upper + lower)) sinc(t (upper - lower)).
double CosineIntegral(double t, double lower, double upper) {
  const double width = upper - lower;
  const double z = std::numbers::pi * t * width;
  const double sinc = z == 0.0 ? 1.0 : std::sin(z) / z;
  return width * std::cos(std::numbers::pi * t * (upper + lower)) * sinc;
}

// sum over bands of weight * (gain if `withGain`) * integral of cos(2 pi t f).
double BandSum(std::span<const DesignBand> bands, double t, bool withGain) {
  double sum = 0.0;
  for (const DesignBand& band : bands) {
    const double scale = withGain ? band.weight * band.gain : band.weight;
    sum += scale * CosineIntegral(t, band.lower, band.upper);
  }
  return sum;
}

}  // namespace

OptimalDesign SolveLeastSquares(std::size_t count, std::span<const DesignBand> bands) {
  OptimalDesign design;
  design.error = CheckOptimalDesign(count, bands);
  if (!design.error.empty()) return design;
  const auto unknowns = static_cast<Eigen::Index>((count + 1) / 2);
  const double phase = SeriesPhase(count);
  std::vector<double> s(count);
  for (std::size_t t = 0; t < count; ++t) s[t] = BandSum(bands, static_cast<double>(t), false);
  Eigen::MatrixXd q(unknowns, unknowns);
  Eigen::VectorXd c(unknowns);
  for (Eigen::Index j = 0; j < unknowns; ++j) {
    c(j) = BandSum(bands, static_cast<double>(j) + phase, true);
    for (Eigen::Index k = 0; k < unknowns; ++k) {
      const auto sum = static_cast<std::size_t>(j + k) + (count % 2 == 0 ? 1 : 0);
      q(j, k) = 0.5 * (s[static_cast<std::size_t>(std::abs(j - k))] + s[sum]);
    }
  }
  // Wide gaps between bands leave Q nearly singular for long kernels (many
  // sets of taps fit the bands almost equally well); the pivoting LDLT shows
  // how nearly, where a plain Cholesky would stop on the first bad pivot.
  const Eigen::LDLT<Eigen::MatrixXd> cholesky(q);
  const Eigen::VectorXd pivots = cholesky.vectorD();
  if (cholesky.info() != Eigen::Success ||
      pivots.minCoeff() <= kSmallestPivot * pivots.maxCoeff()) {
    design.error = "the gaps between the bands leave " + std::to_string(count) +
                   " least-squares taps undetermined (narrow the gaps or use fewer taps)";
    return design;
  }
  const Eigen::VectorXd a = cholesky.solve(c);
  design.taps = TapsFromCosineSeries(
      count, std::span<const double>(a.data(), static_cast<std::size_t>(a.size())));
  design.ok = true;
  return design;
}

OptimalDesign DesignLeastSquares(std::size_t count, std::span<const DesignBand> bands) {
  OptimalDesign design = SolveLeastSquares(count, bands);
  if (design.ok) design.largestWeightedError = LargestWeightedError(design.taps, bands);
  return design;
}

}  // namespace brindlevar
