// The dense frequency grid of the exchange and the polynomial it fits.
//
// The amplitude is handled as a polynomial P in x = cos(2 pi f) of degree
// r - 1 (r = ceil(count / 2)). An even count's amplitude is cos(pi f) P(x),
// so there the grid carries gain / cos(pi f) and weight * cos(pi f), and the
// weighted error W (D - A) is the same number in either form.
#ifndef BRINDLEVAR_OPTIMAL_EXCHANGE_GRID_H
#define BRINDLEVAR_OPTIMAL_EXCHANGE_GRID_H

#include <cstddef>
#include <span>
#include <vector>

#include "optimal/optimal_design.h"

namespace brindlevar {

struct ExchangeGrid {
  std::vector<double> frequency;      // cycles per sample, ascending, no repeats
  std::vector<double> x;              // cos(2 pi frequency)
  std::vector<double> desired;        // gain, divided by cos(pi f) for an even count
  std::vector<double> weight;         // weight, times cos(pi f) for an even count
  std::vector<std::size_t> bandEnds;  // one past each band's last point
};

// About 32 points per unknown over 0..0.5, and at least 4 per unknown over
// the bands together, so that narrow bands still leave room to exchange.
ExchangeGrid MakeExchangeGrid(std::size_t count, std::span<const DesignBand> bands);

// The factor that turns P into the amplitude: cos(pi f), or 1 for odd counts.
double AmplitudeFactor(std::size_t count, double f);

// The polynomial through (nodes[k], values[k]) in barycentric form, which
// stays accurate for hundreds of nodes where the monomial form does not.
class BarycentricPolynomial {
 public:
  BarycentricPolynomial(std::vector<double> nodes, std::vector<double> values);
  double operator()(double x) const;

 private:
  std::vector<double> nodes_;
  std::vector<double> values_;
  std::vector<double> weights_;
};

// 1 / prod over j != k of (nodes[k] - nodes[j]), all scaled by one common
// power of two so that neither the products nor their inverses leave the
// range of a double.
std::vector<double> BarycentricWeights(std::span<const double> nodes);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_EXCHANGE_GRID_H
