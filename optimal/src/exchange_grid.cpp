#include "exchange_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace brindlevar {
namespace {

// Grid points per unknown over 0..0.5. The error's true peaks fall between
// grid points; at 16, the usual choice, a peak missed near a band edge left
// designs up to 1.4% above the minimax; at 32 they are within a few parts in
// ten thousand, for twice the work.
constexpr double kDensity = 32.0;

}  // namespace

double AmplitudeFactor(std::size_t count, double f) {
  return count % 2 == 0 ? std::cos(std::numbers::pi * f) : 1.0;
}

ExchangeGrid MakeExchangeGrid(std::size_t count, std::span<const DesignBand> bands) {
  const auto unknowns = static_cast<double>((count + 1) / 2);
  double covered = 0.0;
  for (const DesignBand& band : bands) covered += band.upper - band.lower;
  const double step = std::min(0.5 / (kDensity * unknowns), covered / (4.0 * (unknowns + 1.0)));
  ExchangeGrid grid;
  for (const DesignBand& band : bands) {
    const double width = band.upper - band.lower;
    const auto intervals = static_cast<std::size_t>(std::max(1.0, std::ceil(width / step)));
    for (std::size_t i = 0; i <= intervals; ++i) {
      const double f = band.lower + width * static_cast<double>(i) / static_cast<double>(intervals);
      const double factor = AmplitudeFactor(count, f);
      // A band may start where the previous one ends; an even count's
      // amplitude is 0 at 0.5 whatever the taps, so that point says nothing.
      const bool repeat = !grid.frequency.empty() && f <= grid.frequency.back();
      if (repeat || factor <= 0.0) continue;
      grid.frequency.push_back(f);
      grid.x.push_back(std::cos(2.0 * std::numbers::pi * f));
      grid.desired.push_back(band.gain / factor);
      grid.weight.push_back(band.weight * factor);
    }
    grid.bandEnds.push_back(grid.frequency.size());
  }
  return grid;
}

std::vector<double> BarycentricWeights(std::span<const double> nodes) {
  const std::size_t n = nodes.size();
  std::vector<double> mantissa(n);
  std::vector<int> exponent(n);
  for (std::size_t k = 0; k < n; ++k) {
    double product = 1.0;
    int scale = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      product *= nodes[k] - nodes[j];
      // Factors lie between about 1e-10 and 2: eight of them cannot leave
      // the range of a double, so the exponent is moved out every eighth.
      if (j % 8 == 7) {
        int moved = 0;
        product = std::frexp(product, &moved);
        scale += moved;
      }
    }
    int moved = 0;
    product = std::frexp(product, &moved);
    mantissa[k] = 1.0 / product;
    exponent[k] = -(scale + moved);
  }
  const int largest = n == 0 ? 0 : *std::max_element(exponent.begin(), exponent.end());
  std::vector<double> weights(n);
  for (std::size_t k = 0; k < n; ++k) weights[k] = std::ldexp(mantissa[k], exponent[k] - largest);
  return weights;
}

BarycentricPolynomial::BarycentricPolynomial(std::vector<double> nodes, std::vector<double> values)
    : nodes_(std::move(nodes)), values_(std::move(values)), weights_(BarycentricWeights(nodes_)) {}

double BarycentricPolynomial::operator()(double x) const {
  double numerator = 0.0;
  double denominator = 0.0;
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    const double difference = x - nodes_[k];
    if (difference == 0.0) return values_[k];
    const double term = weights_[k] / difference;
    numerator += term * values_[k];
    denominator += term;
  }
  return numerator / denominator;
}

}  // namespace brindlevar
