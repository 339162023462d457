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

// One buffer and plan per size, kept for the thread's life: an exchange
// transforms the same size a dozen times, and a fresh buffer of a few MB
// costs more in page faults than the transform itself.
class Transform {
 public:
  explicit Transform(std::size_t n) : size_(n), data_(fftw_alloc_real(n)) {
    const std::lock_guard<std::mutex> guard(PlannerLock());
    plan_ = fftw_plan_r2r_1d(static_cast<int>(n), data_.get(), data_.get(), FFTW_REDFT00,
                             FFTW_ESTIMATE);
  }
  ~Transform() {
    const std::lock_guard<std::mutex> guard(PlannerLock());
    fftw_destroy_plan(plan_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  std::size_t Size() const { return size_; }
  double* Data() { return data_.get(); }
  void Run() { fftw_execute(plan_); }

 private:
  std::size_t size_;
  FftwBuffer data_;
  fftw_plan plan_ = nullptr;
};

// The most recent sizes only: a design uses two or three.
Transform& TransformOfSize(std::size_t n) {
  constexpr std::size_t kKept = 4;
  thread_local std::vector<std::unique_ptr<Transform>> kept;
  for (auto& t : kept) {
    if (t->Size() == n) return *t;
  }
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(std::make_unique<Transform>(n));
  return *kept.back();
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
  Transform& transform = TransformOfSize(n);
  double* data = transform.Data();
  // REDFT00 gives x[0] + (-1)^j x[n-1] + 2 sum of the rest: the inner
  // terms are halved, the two ends not.
  std::fill(data, data + n, 0.0);
  for (std::size_t m = 0; m < std::min(b.size(), n); ++m) {
    data[m] = m == 0 || m == intervals ? b[m] : b[m] / 2.0;
  }
  transform.Run();
  return std::vector<double>(data, data + n);
}

}  // namespace brindlevar
