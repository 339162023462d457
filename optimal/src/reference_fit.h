// The polynomial an exchange fits to its reference, held in frequency.
//
// The amplitude of `count` symmetric taps is c(f) P(x), x = cos(2 pi f), P a
// polynomial of degree r - 1 (r = ceil(count / 2)) and c(f) = cos(pi f) for
// an even count, 1 for an odd one. On a band of gain g and weight w the
// weighted error is w (g - c P) = W (D - P) with W = w c and D = g / c.
//
// Nodes are kept as frequencies, and every difference x_k - x_j is formed
// as 2 sin(pi (f_k + f_j)) sin(pi (f_j - f_k)) from the nodes' own sines and
// cosines: near x = +-1 (f near 0 or 0.5), where long kernels put many
// nodes, cos(2 pi f_k) - cos(2 pi f_j) would lose most of its digits.
#ifndef BRINDLEVAR_OPTIMAL_REFERENCE_FIT_H
#define BRINDLEVAR_OPTIMAL_REFERENCE_FIT_H

#include <cstddef>
#include <span>
#include <vector>

namespace brindlevar {

// c(f): cos(pi f) for an even count, 1 for an odd one.
double AmplitudeFactor(std::size_t count, double f);

// One reference point: its frequency and what the error is measured
// against there (D and W as above).
struct ReferencePoint {
  double f;
  double desired;
  double weight;
};

// The polynomial P of degree r - 1 whose weighted error is +-delta,
// alternating, at r + 1 reference points (ascending frequencies), computed
// in `Real`. The exchange works in double; the taps are read off a long
// double fit of the final reference: where bands leave a gap (a
// transition), P between the nodes is many times more sensitive to
// rounding than at them, and the taps take their coefficients from
// values there.
template <typename Real>
class ReferenceFit {
 public:
  explicit ReferenceFit(std::span<const ReferencePoint> reference);

  // The levelled error: the error at reference point k is (-1)^k delta.
  double Delta() const { return static_cast<double>(delta_); }
  // P(cos(2 pi f)) in barycentric form: exact at the nodes, stable between.
  double operator()(double f) const;

  // P's Chebyshev coefficients: P(x) = sum of coefficient[k] T_k(x),
  // `degree` + 1 of them, from P's values at Chebyshev points (the nodes
  // of a DCT-I).
  std::vector<double> ChebyshevCoefficients(std::size_t degree) const;

 private:
  std::vector<Real> sine_;    // sin(pi f_k)
  std::vector<Real> cosine_;  // cos(pi f_k)
  std::vector<Real> weight_;  // barycentric weights, largest magnitude near 1
  std::vector<Real> value_;   // P at the nodes
  Real delta_ = 0;
};

extern template class ReferenceFit<double>;
extern template class ReferenceFit<long double>;

// The `count` symmetric taps whose amplitude is c(f) P(x) for P given by
// its Chebyshev coefficients (terms beyond degree r - 1 are dropped).
std::vector<double> TapsFromChebyshev(std::size_t count, std::span<const double> coefficients);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_REFERENCE_FIT_H
