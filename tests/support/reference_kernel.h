// A Blackman-windowed sinc low-pass computed in memory, straight from the
// formula: the yardstick the design, response and benchmark code share
// instead of each writing the formula again.
#ifndef BRINDLEVAR_TESTS_SUPPORT_REFERENCE_KERNEL_H
#define BRINDLEVAR_TESTS_SUPPORT_REFERENCE_KERNEL_H

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brindlevar::testing {

// M+1 taps h(i) = w(i) sin(2π fc (i - H)) / (i - H), with the sinc's peak at
// H = floor(M/2) (h(H) = 2π fc) and the Blackman window
// w(i) = 0.42 - 0.5 cos(2π i / M) + 0.08 cos(4π i / M), scaled to unit sum.
// `Real` sets the precision of every step; `twoPi` lets a caller use the
// decimal 6.2831853 the designer's Blackman files are made with (4π is taken
// as twice it, as 12.5663706 is).
template <typename Real = double>
std::vector<Real> ReferenceBlackmanLowPass(std::uint32_t m, Real cutoff,
                                           Real twoPi = 2 * std::numbers::pi_v<Real>) {
  const std::uint32_t half = m / 2;
  const Real length = static_cast<Real>(m);
  std::vector<Real> kernel(std::size_t{m} + 1);
  Real sum = 0;
  for (std::uint32_t i = 0; i <= m; ++i) {
    const Real n = static_cast<Real>(i);
    const Real d = n - static_cast<Real>(half);
    const Real sinc = i == half ? twoPi * cutoff : std::sin(twoPi * cutoff * d) / d;
    // The coefficients as quotients of integers: 0.42 to the precision of Real.
    const Real window = Real(42) / 100 - Real(1) / 2 * std::cos(twoPi * n / length) +
                        Real(8) / 100 * std::cos(2 * twoPi * n / length);
    kernel[i] = sinc * window;
    sum += kernel[i];
  }
  for (Real& c : kernel) c /= sum;
  return kernel;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_REFERENCE_KERNEL_H
