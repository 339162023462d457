#include "convolution/short_signal_convolver.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "rescaled_sum.h"

namespace brindlevar {

bool ShortSignalConvolver::Reset(std::uint32_t length, const double* kernel, std::size_t samples) {
  std::vector<double> store;
  try {
    store.reserve(samples);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  samples_.swap(store);
  length_ = length;
  kernel_ = kernel;
  finiteKernel_ = std::all_of(kernel, kernel + std::size_t{length} + 1,
                              [](double h) { return std::isfinite(h); });
  return true;
}

void ShortSignalConvolver::Append(const double* in, std::size_t count) {
  samples_.insert(samples_.end(), in, in + count);
}

void ShortSignalConvolver::Sum(std::uint64_t first, std::size_t count, double* out) const {
  for (std::size_t j = 0; j < count; ++j) out[j] = Output(first + j);
}

double ShortSignalConvolver::Output(std::uint64_t n) const {
  const std::uint64_t size = samples_.size();
  if (size == 0 || n >= size + length_) return 0.0;
  // Samples lo .. hi meet the kernel in output n: h[n-lo] down to h[n-hi].
  const std::uint64_t lo = n > length_ ? n - length_ : 0;
  const std::uint64_t hi = std::min(n, size - 1);
  const double* x = samples_.data();
  double sum = 0.0;
  for (std::uint64_t i = lo; i <= hi; ++i) sum += kernel_[n - i] * x[i];
  if (std::isfinite(sum)) [[likely]]
    return sum;
  // StreamConvolver sums such an output again over its whole window, where a
  // coefficient that is not finite keeps the sum as it came out; the
  // samples outside lo .. hi are absent there (0.0) and add nothing.
  if (!finiteKernel_) return sum;
  return RescaledSum(x + lo, kernel_ + (n - hi), static_cast<std::size_t>(hi - lo + 1), sum);
}

}  // namespace brindlevar
