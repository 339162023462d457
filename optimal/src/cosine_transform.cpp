#include "cosine_transform.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace brindlevar {
namespace {

struct FftwFree {
  void operator()(double* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<double[], FftwFree>;

// Planning in FFTW is not thread-safe; executing a plan is.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::vector<double> CosineSums(std::span<const double> b, std::size_t intervals) {
  const std::size_t n = intervals + 1;
  if (intervals < 2) {
    // FFTW's DCT-I needs at least two points; one interval is two points.
    std::vector<double> y(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t m = 0; m < b.size(); ++m) {
        y[j] += b[m] * std::cos(std::numbers::pi * static_cast<double>(m * j) /
                                static_cast<double>(intervals));
      }
    }
    return y;
  }
  FftwBuffer data(fftw_alloc_real(n));
  fftw_plan plan = nullptr;
  {
    const std::lock_guard<std::mutex> guard(PlannerLock());
    plan = fftw_plan_r2r_1d(static_cast<int>(n), data.get(), data.get(), FFTW_REDFT00,
                            FFTW_ESTIMATE);
  }
  // REDFT00 gives x[0] + (-1)^j x[n-1] + 2 sum of the rest: the inner
  // terms are halved, the two ends not.
  std::fill(data.get(), data.get() + n, 0.0);
  for (std::size_t m = 0; m < std::min(b.size(), n); ++m) {
    data[m] = m == 0 || m == intervals ? b[m] : b[m] / 2.0;
  }
  fftw_execute(plan);
  std::vector<double> y(data.get(), data.get() + n);
  {
    const std::lock_guard<std::mutex> guard(PlannerLock());
    fftw_destroy_plan(plan);
  }
  return y;
}

}  // namespace brindlevar
