#include "rescaled_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlevar {

double RescaledSum(const double* window, const double* kernel, std::size_t taps, double fast) {
  int top = std::numeric_limits<int>::min();
  for (std::size_t i = 0; i < taps; ++i) {
    const double h = kernel[taps - 1 - i];
    const double x = window[i];
    if (!std::isfinite(h) || !std::isfinite(x)) return fast;
    if (h != 0.0 && x != 0.0) top = std::max(top, std::ilogb(h) + std::ilogb(x));
  }
  const int shift = top == std::numeric_limits<int>::min() ? 0 : top - 1000;
  // Products below 2^1002 cannot bring a sum of 2^20 of them past the
  // largest double; `fast` did not come from an overflow.
  if (shift <= 0) return fast;
  double sum = 0.0;
  for (std::size_t i = 0; i < taps; ++i) {
    const double h = kernel[taps - 1 - i];
    const double x = window[i];
    double product = h * x;
    if (std::isinf(product)) {
      product =
          std::fabs(h) >= std::fabs(x) ? std::ldexp(h, -shift) * x : h * std::ldexp(x, -shift);
    } else {
      product = std::ldexp(product, -shift);
    }
    sum += product;
  }
  return std::ldexp(sum, shift);
}

}  // namespace brindlevar
