#include "reference_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cosine_series.h"
#include "cosine_transform.h"

namespace brindlevar {
namespace {

// Half of x_k - x_j for nodes given by their sine and cosine of pi f; the
// factor 2 common to every difference cancels wherever they are used.
template <typename Real>
Real HalfDifference(Real sk, Real ck, Real sj, Real cj) {
  return (sk * cj + ck * sj) * (sj * ck - cj * sk);
}

// 1 / prod over j != k of (x_k - x_j) / 2, all scaled by one common power
// of two so that neither the products nor their inverses leave the range
// of a double.
template <typename Real>
std::vector<Real> BarycentricWeights(const std::vector<Real>& sine,
                                     const std::vector<Real>& cosine) {
  const std::size_t n = sine.size();
  std::vector<Real> mantissa(n);
  std::vector<int> exponent(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Real sk = sine[k];
    const Real ck = cosine[k];
    Real product = 1;
    int scale = 0;
    // Factors lie between about 1e-12 and 1: the exponent is moved out
    // whenever the product nears the bottom of a double's range.
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      product *= HalfDifference(sk, ck, sine[j], cosine[j]);
      if (std::fabs(product) < Real(1e-200)) {
        int moved = 0;
        product = std::frexp(product, &moved);
        scale += moved;
      }
    }
    int moved = 0;
    product = std::frexp(product, &moved);
    scale += moved;
    mantissa[k] = 1.0 / product;
    exponent[k] = -scale;
  }
  const int largest = n == 0 ? 0 : *std::max_element(exponent.begin(), exponent.end());
  std::vector<Real> weights(n);
  for (std::size_t k = 0; k < n; ++k) weights[k] = std::ldexp(mantissa[k], exponent[k] - largest);
  return weights;
}

}  // namespace

double AmplitudeFactor(std::size_t count, double f) {
  return count % 2 == 0 ? std::cos(std::numbers::pi * f) : 1.0;
}

template <typename Real>
ReferenceFit<Real>::ReferenceFit(std::span<const ReferencePoint> reference) {
  const std::size_t n = reference.size();
  sine_.resize(n);
  cosine_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    sine_[k] = std::sin(std::numbers::pi_v<Real> * reference[k].f);
    cosine_[k] = std::cos(std::numbers::pi_v<Real> * reference[k].f);
  }
  weight_ = BarycentricWeights(sine_, cosine_);
  // The interpolant of degree r through all r + 1 points has degree r - 1
  // exactly when its leading coefficient, sum of weight * value, is zero:
  // that fixes delta, and the same r + 1 nodes then give P.
  Real numerator = 0;
  Real denominator = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Real sign = k % 2 == 0 ? 1 : -1;
    numerator += weight_[k] * reference[k].desired;
    denominator += weight_[k] * sign / reference[k].weight;
  }
  delta_ = numerator / denominator;
  value_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Real sign = k % 2 == 0 ? 1 : -1;
    value_[k] = reference[k].desired - sign * delta_ / reference[k].weight;
  }
  // In exact arithmetic that interpolant has degree r - 1; in rounding its
  // leading coefficient is not quite zero, and the taps, which keep only r
  // terms, would drop it and miss the fit by as much. r nodes alone fix a
  // polynomial of degree r - 1 that passes through the one left out but for
  // rounding: that rounding is the leading coefficient's divided by the
  // left-out node's weight, so the node with the largest weight goes. The
  // others' weights are the old ones times the factor it contributed.
  if (n < 2) return;
  std::size_t dropped = 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (std::fabs(weight_[k]) > std::fabs(weight_[dropped])) dropped = k;
  }
  const Real sDropped = sine_[dropped];
  const Real cDropped = cosine_[dropped];
  for (std::size_t k = 0; k < n; ++k) {
    weight_[k] *= HalfDifference(sine_[k], cosine_[k], sDropped, cDropped);
  }
  const auto at = static_cast<long>(dropped);
  sine_.erase(sine_.begin() + at);
  cosine_.erase(cosine_.begin() + at);
  value_.erase(value_.begin() + at);
  weight_.erase(weight_.begin() + at);
}

template <typename Real>
double ReferenceFit<Real>::operator()(double f) const {
  const Real s = std::sin(std::numbers::pi_v<Real> * f);
  const Real c = std::cos(std::numbers::pi_v<Real> * f);
  // Four partial sums, so that the additions need not wait on each other:
  // this loop is most of a long design's time.
  constexpr std::size_t kLanes = 4;
  Real numerator[kLanes] = {};
  Real denominator[kLanes] = {};
  const std::size_t n = value_.size();
  std::size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const Real term =
          weight_[k + lane] / HalfDifference(s, c, sine_[k + lane], cosine_[k + lane]);
      numerator[lane] += term * value_[k + lane];
      denominator[lane] += term;
    }
  }
  for (; k < n; ++k) {
    const Real term = weight_[k] / HalfDifference(s, c, sine_[k], cosine_[k]);
    numerator[0] += term * value_[k];
    denominator[0] += term;
  }
  const Real p = (numerator[0] + numerator[1] + (numerator[2] + numerator[3])) /
                 (denominator[0] + denominator[1] + (denominator[2] + denominator[3]));
  if (std::isfinite(p)) return static_cast<double>(p);
  // At a node (or so near that the sums overflowed) P is the node's value.
  for (k = 0; k < n; ++k) {
    if (HalfDifference(s, c, sine_[k], cosine_[k]) == 0) return static_cast<double>(value_[k]);
  }
  return static_cast<double>(p);
}

template <typename Real>
std::vector<double> ReferenceFit<Real>::ChebyshevCoefficients(std::size_t degree) const {
  // As many Chebyshev points as coefficients: each costs a barycentric sum
  // over the nodes, where the DCT that follows costs next to nothing.
  const std::size_t intervals = std::max<std::size_t>(degree, 2);
  std::vector<double> samples(intervals + 1);
  for (std::size_t m = 0; m <= intervals; ++m) {
    // x = cos(pi m / intervals) is x = cos(2 pi f) at f = m / (2 intervals).
    const double value = (*this)(static_cast<double>(m) / (2.0 * static_cast<double>(intervals)));
    samples[m] = m == 0 || m == intervals ? value / 2.0 : value;
  }
  std::vector<double> sums = CosineSums(samples, intervals);
  std::vector<double> coefficients(degree + 1);
  const double scale = 2.0 / static_cast<double>(intervals);
  for (std::size_t k = 0; k <= degree; ++k) {
    const bool halved = k == 0 || k == intervals;
    coefficients[k] = sums[k] * scale / (halved ? 2.0 : 1.0);
  }
  return coefficients;
}

template class ReferenceFit<double>;
template class ReferenceFit<long double>;

std::vector<double> TapsFromChebyshev(std::size_t count, std::span<const double> coefficients) {
  const std::size_t r = (count + 1) / 2;
  std::vector<double> a(r, 0.0);
  const std::size_t terms = std::min(r, coefficients.size());
  if (count % 2 == 1) {
    // T_k(cos 2 pi f) = cos(2 pi k f): the series itself.
    std::copy(coefficients.begin(), coefficients.begin() + static_cast<long>(terms), a.begin());
  } else {
    // cos(pi f) cos(2 pi k f) = (cos(pi (2k + 1) f) + cos(pi (2k - 1) f)) / 2,
    // and the series' term k is cos(pi (2k + 1) f).
    for (std::size_t k = 0; k < terms; ++k) {
      a[k] += coefficients[k] / 2.0;
      a[k == 0 ? 0 : k - 1] += coefficients[k] / 2.0;
    }
  }
  return TapsFromCosineSeries(count, a);
}

}  // namespace brindlevar
