#include "convolution/fft_convolver.h"

#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace brindlevar {
namespace {

// FFTW's planner keeps global tables: every plan made or destroyed in this
// process goes through this lock.
std::mutex plannerLock;

// Scaling by 2^-e with e in this range keeps the factor itself a normal
// double, and a frame whose largest magnitude is 2^e lands near 1; frames
// beyond it (subnormal or near overflow) still land far from both limits.
constexpr int kMaxScaleExponent = 1000;

// The exponent of a delay-line slot whose frame is all zeros: its products
// are left out of the sum.
constexpr int kEmptyFrame = std::numeric_limits<int>::min();

// A frame this many binades below the largest of a sum is left out: its
// factor 2^(e - E) would no longer be a normal double.
constexpr int kMaxExponentGap = 1022;

int ScaleExponent(double largest) {
  return std::clamp(std::ilogb(largest), -kMaxScaleExponent, kMaxScaleExponent);
}

// Cache-line alignment: FFTW uses its vector code only on aligned arrays,
// and the same alignment on every run keeps ESTIMATE's choice of plan, and
// so the bytes, the same.
constexpr std::size_t kAlignment = 64;

// Arrays of a long kernel span megabytes, and every 4 KiB page of them
// costs a page fault when first touched: the arrays of a batch run at
// M = 262143 took a fifth of its time in faults. Arrays of 2 MiB or more are
// laid on huge-page boundaries and offered to the kernel as huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

double* AllocateDoubles(std::size_t count) {
  std::size_t bytes = count * sizeof(double);
  const std::size_t alignment = bytes >= kHugePage ? kHugePage : kAlignment;
  bytes = (bytes + alignment - 1) / alignment * alignment;
  void* memory = std::aligned_alloc(alignment, bytes);
  if (memory != nullptr && alignment == kHugePage) madvise(memory, bytes, MADV_HUGEPAGE);
  return static_cast<double*>(memory);
}

double LargestMagnitude(const double* values, std::size_t count) {
  double largest = 0.0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[i]));
  return largest;
}

}  // namespace

struct FftConvolver::Plans {
  fftw_plan forward = nullptr;  // work_ -> its spectrum, in place
  fftw_plan inverse = nullptr;  // spectrum -> work_, in place, unnormalized
};

void FftConvolver::PlansDeleter::operator()(Plans* plans) const {
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    if (plans->forward != nullptr) fftw_destroy_plan(plans->forward);
    if (plans->inverse != nullptr) fftw_destroy_plan(plans->inverse);
  }
  delete plans;
}

void FftConvolver::FreeDeleter::operator()(double* p) const { std::free(p); }

FftConvolver::FftConvolver() = default;
FftConvolver::~FftConvolver() = default;
FftConvolver::FftConvolver(FftConvolver&&) noexcept = default;
FftConvolver& FftConvolver::operator=(FftConvolver&&) noexcept = default;

void FftConvolver::Clear() {
  plans_.reset();
  frame_.reset();
  work_.reset();
  kernelSpectra_.reset();
  delayLine_.reset();
  frameExponents_ = {};
  newest_ = 0;
  history_ = 0;
  partitions_ = 0;
  kernelSigns_ = {};
  nonFinite_ = {};
  finish_ = {};
  length_ = 0;
  transformLength_ = 0;
  blockLength_ = 0;
  kernelExponent_ = 0;
  kernelNorm1_ = 0.0;
  blockStart_ = 0;
  filled_ = 0;
  delivered_ = 0;
}

std::size_t FftConvolver::ChooseTransformLength(std::uint32_t length) {
  const std::size_t taps = std::size_t{length} + 1;
  // The cap leaves at least M+1 block samples for every M up to kMaxLength.
  static_assert(kMaxDefaultTransformLength >= 2 * (std::size_t{kMaxLength} + 1));
  const std::size_t blockPerTap = length >= kLongKernelLength ? 1 : kBlockPerTap;
  const std::size_t l = std::bit_ceil(length + blockPerTap * taps);
  return std::clamp(l, kMinTransformLength, kMaxDefaultTransformLength);
}

FftStatus FftConvolver::Reset(std::uint32_t length, const double* kernel,
                              std::size_t transformLength, std::size_t partitionLength) {
  Clear();
  if (length > kMaxLength) return FftStatus::kLengthOutOfRange;
  const std::size_t taps = std::size_t{length} + 1;
  if (!std::all_of(kernel, kernel + taps, [](double h) { return std::isfinite(h); })) {
    return FftStatus::kNonFiniteKernel;
  }
  if (!std::has_single_bit(partitionLength) || partitionLength > kMaxTransformLength / 2) {
    return FftStatus::kBadTransformLength;
  }
  const bool pieces = taps > partitionLength;
  std::size_t l = transformLength;
  if (pieces) {
    if (l != 0 && l != 2 * partitionLength) return FftStatus::kBadTransformLength;
    l = 2 * partitionLength;
  } else {
    if (l == 0) l = ChooseTransformLength(length);
    if (!std::has_single_bit(l) || l <= length || l < 2 || l > kMaxTransformLength) {
      return FftStatus::kBadTransformLength;
    }
  }
  const std::size_t partitions = pieces ? (taps + partitionLength - 1) / partitionLength : 1;
  const std::size_t block = pieces ? partitionLength : l - length;

  // The spectrum of L real values is L/2+1 complex ones: L+2 doubles.
  frame_.reset(AllocateDoubles(l));
  work_.reset(AllocateDoubles(l + 2));
  kernelSpectra_.reset(AllocateDoubles(partitions * (l + 2)));
  // One piece needs no delay line: its frame's spectrum is used at once.
  if (partitions > 1) delayLine_.reset(AllocateDoubles(partitions * (l + 2)));
  if (!frame_ || !work_ || !kernelSpectra_ || (partitions > 1 && !delayLine_)) {
    Clear();
    return FftStatus::kOutOfMemory;
  }
  try {
    // A product with an infinity or a NaN depends only on the sign of the
    // coefficient and whether it is zero: one byte per tap, not eight.
    kernelSigns_.resize(taps);
    std::transform(kernel, kernel + taps, kernelSigns_.begin(), [](double h) {
      return static_cast<std::int8_t>(h > 0.0 ? 1 : h < 0.0 ? -1 : 0);
    });
    // The outputs still pending and the M tail values.
    finish_.resize(block + length);
    // Live entries lie in the samples of the frame being gathered and the M
    // before it, so Process never allocates. Pages never touched cost no
    // memory.
    nonFinite_.reserve(block + length);
    frameExponents_.assign(partitions, kEmptyFrame);
    plans_.reset(new Plans);
  } catch (const std::bad_alloc&) {
    Clear();
    return FftStatus::kOutOfMemory;
  }
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    auto* spectrum = reinterpret_cast<fftw_complex*>(work_.get());
    const int n = static_cast<int>(l);
    plans_->forward = fftw_plan_dft_r2c_1d(n, work_.get(), spectrum, FFTW_ESTIMATE);
    plans_->inverse = fftw_plan_dft_c2r_1d(n, spectrum, work_.get(), FFTW_ESTIMATE);
  }
  if (plans_->forward == nullptr || plans_->inverse == nullptr) {
    Clear();
    return FftStatus::kOutOfMemory;
  }

  length_ = length;
  transformLength_ = l;
  blockLength_ = block;
  history_ = l - block;
  partitions_ = partitions;
  for (std::size_t k = 0; k < taps; ++k) kernelNorm1_ += std::fabs(kernel[k]);
  TransformKernel(kernel);
  std::fill(frame_.get(), frame_.get() + l, 0.0);  // no samples before x[0]
  return FftStatus::kOk;
}

void FftConvolver::TransformKernel(const double* kernel) {
  const std::size_t taps = std::size_t{length_} + 1;
  const std::size_t l = transformLength_;
  const double largest = LargestMagnitude(kernel, taps);
  kernelExponent_ = largest == 0.0 ? 0 : ScaleExponent(largest);
  const double scale = std::ldexp(1.0, -kernelExponent_);
  // One piece holds all M+1 taps; several hold B each, the last the rest.
  const std::size_t pieceTaps = partitions_ == 1 ? taps : blockLength_;
  double* work = work_.get();
  for (std::size_t j = 0; j < partitions_; ++j) {
    const std::size_t first = j * pieceTaps;
    const std::size_t count = std::min(pieceTaps, taps - first);
    for (std::size_t k = 0; k < count; ++k) work[k] = kernel[first + k] * scale;
    std::fill(work + count, work + l + 2, 0.0);
    fftw_execute(plans_->forward);
    std::memcpy(kernelSpectra_.get() + j * (l + 2), work, (l + 2) * sizeof(double));
  }
}

std::size_t FftConvolver::Process(const double* in, std::size_t count, double* out) {
  if (transformLength_ == 0) return 0;
  std::size_t produced = 0;
  while (count > 0) {
    const std::size_t take = std::min(count, blockLength_ - filled_);
    double* block = frame_.get() + history_ + filled_;
    for (std::size_t i = 0; i < take; ++i) {
      const double x = in[i];
      if (std::isfinite(x)) {
        block[i] = x;
      } else {
        block[i] = 0.0;
        nonFinite_.push_back({blockStart_ + filled_ + i, x});
      }
    }
    filled_ += take;
    in += take;
    count -= take;
    if (filled_ == blockLength_) {
      ComputeBlock(blockLength_, delivered_, blockLength_, out + produced);
      produced += blockLength_ - delivered_;
      AdvanceBlock();
    }
  }
  return produced;
}

std::size_t FftConvolver::Flush(double* out) {
  if (filled_ == delivered_) return 0;
  ComputeBlock(filled_, delivered_, filled_, out);
  const std::size_t count = filled_ - delivered_;
  delivered_ = filled_;
  return count;
}

std::span<const double> FftConvolver::Finish() {
  if (transformLength_ == 0) return {};
  const std::size_t m = length_;
  // The rest of the current block: its outputs not yet returned, then as
  // many tail values as it holds; then blocks of tail alone. Samples after
  // x[N] count as zeros, but the frame past the samples still holds what
  // earlier blocks left there, which the tail blocks would shift into their
  // history: cleared first.
  double* frame = frame_.get();
  std::fill(frame + history_ + filled_, frame + transformLength_, 0.0);
  double* out = finish_.data();
  const std::size_t end = std::min(blockLength_, filled_ + m);
  ComputeBlock(filled_, delivered_, end, out);
  out += end - delivered_;
  std::size_t tailDone = end - filled_;
  while (tailDone < m) {
    AdvanceBlock();
    std::fill(frame + history_, frame + transformLength_, 0.0);
    const std::size_t n = std::min(blockLength_, m - tailDone);
    ComputeBlock(0, 0, n, out);
    out += n;
    tailDone += n;
  }
  const std::size_t total = static_cast<std::size_t>(out - finish_.data());

  // A new wave: empty history.
  std::fill(frame_.get(), frame_.get() + transformLength_, 0.0);
  std::fill(frameExponents_.begin(), frameExponents_.end(), kEmptyFrame);
  newest_ = 0;
  nonFinite_.clear();
  blockStart_ = 0;
  filled_ = 0;
  delivered_ = 0;
  return {finish_.data(), total};
}

void FftConvolver::AdvanceBlock() {
  double* frame = frame_.get();
  std::memmove(frame, frame + blockLength_, history_ * sizeof(double));
  // The oldest frame's slot takes the new block's: block b+1 sums frames
  // b+1-K+1 .. b+1.
  newest_ = (newest_ + 1) % partitions_;
  blockStart_ += blockLength_;
  filled_ = 0;
  delivered_ = 0;
  // A non-finite sample x[j] touches outputs j .. j+M only.
  const auto firstLive =
      std::find_if(nonFinite_.begin(), nonFinite_.end(),
                   [&](const NonFinite& s) { return s.index + length_ >= blockStart_; });
  nonFinite_.erase(nonFinite_.begin(), firstLive);
}

void FftConvolver::ComputeBlock(std::size_t filled, std::size_t from, std::size_t to, double* out) {
  if (from == to) return;
  const std::size_t l = transformLength_;
  const std::size_t valid = history_ + filled;
  const double* frame = frame_.get();
  const double largest = LargestMagnitude(frame, valid);
  if (largest == 0.0) {
    frameExponents_[newest_] = kEmptyFrame;
  } else {
    const int frameExponent = ScaleExponent(largest);
    const double scale = std::ldexp(1.0, -frameExponent);
    double* work = work_.get();
    for (std::size_t i = 0; i < valid; ++i) work[i] = frame[i] * scale;
    std::fill(work + valid, work + l + 2, 0.0);
    fftw_execute(plans_->forward);
    frameExponents_[newest_] = frameExponent;
    if (partitions_ > 1) {
      std::memcpy(delayLine_.get() + newest_ * (l + 2), work, (l + 2) * sizeof(double));
    }
  }
  const int exponent = SumProducts();
  if (exponent == kEmptyFrame) {
    std::fill(out, out + (to - from), 0.0);
  } else {
    fftw_execute(plans_->inverse);
    WriteOutputs(exponent, from, to, out);
  }
  AddNonFinite(from, to, out);
}

int FftConvolver::SumProducts() {
  const int largest = *std::max_element(frameExponents_.begin(), frameExponents_.end());
  if (largest == kEmptyFrame) return kEmptyFrame;
  const std::size_t stride = transformLength_ + 2;
  double* work = work_.get();
  bool first = true;
  for (std::size_t j = 0; j < partitions_; ++j) {
    const std::size_t slot = (newest_ + partitions_ - j) % partitions_;
    if (frameExponents_[slot] == kEmptyFrame) continue;
    const int gap = frameExponents_[slot] - largest;
    if (gap < -kMaxExponentGap) continue;
    // Exact (a normal power of two), and 1 with one piece.
    const double factor = std::ldexp(1.0, gap);
    // One piece: the frame's spectrum is still in work_.
    const double* x = partitions_ == 1 ? work : delayLine_.get() + slot * stride;
    const double* h = kernelSpectra_.get() + j * stride;
    // Written out rather than with std::complex, whose operator* checks for
    // infinities and NaNs on every product; all values here are finite.
    // The first term is stored rather than added to zeros, so that one
    // piece gives the bits of a plain product.
    if (first) {
      for (std::size_t k = 0; k < stride; k += 2) {
        const double re = (x[k] * h[k] - x[k + 1] * h[k + 1]) * factor;
        const double im = (x[k] * h[k + 1] + x[k + 1] * h[k]) * factor;
        work[k] = re;
        work[k + 1] = im;
      }
    } else {
      for (std::size_t k = 0; k < stride; k += 2) {
        work[k] += (x[k] * h[k] - x[k + 1] * h[k + 1]) * factor;
        work[k + 1] += (x[k] * h[k + 1] + x[k + 1] * h[k]) * factor;
      }
    }
    first = false;
  }
  return largest;
}

void FftConvolver::WriteOutputs(int frameExponent, std::size_t from, std::size_t to,
                                double* out) const {
  // Undo both scalings and the inverse transform's factor L, itself a
  // power of two: one exact factor unless the outputs are subnormal or the
  // factor is out of a double's range. Adding 0.0 turns -0.0 into the +0.0
  // that a sum starting from 0.0 gives.
  const int exponent = frameExponent + kernelExponent_ - std::countr_zero(transformLength_);
  const double* y = work_.get() + history_;
  if (std::abs(exponent) <= kMaxScaleExponent) {
    const double factor = std::ldexp(1.0, exponent);
    for (std::size_t i = from; i < to; ++i) out[i - from] = y[i] * factor + 0.0;
  } else {
    for (std::size_t i = from; i < to; ++i) out[i - from] = std::ldexp(y[i], exponent) + 0.0;
  }
}

void FftConvolver::AddNonFinite(std::size_t from, std::size_t to, double* out) const {
  // Each sum holding one of these terms ends as NaN or an infinity whatever
  // the order of its terms (the finite ones cannot cancel an infinity), so
  // adding them last gives what the direct sum gives; and h[k]·x is the
  // infinity or NaN that sign(h[k])·x is.
  const std::uint64_t first = blockStart_ + from;
  const std::uint64_t last = blockStart_ + to;  // one past
  for (const NonFinite& s : nonFinite_) {
    if (s.index >= last) break;
    const std::uint64_t lo = std::max(first, s.index);
    const std::uint64_t hi = std::min(last, s.index + length_ + 1);
    for (std::uint64_t n = lo; n < hi; ++n) {
      out[n - first] += static_cast<double>(kernelSigns_[n - s.index]) * s.value;
    }
  }
}

std::size_t FftConvolver::Pending() const { return filled_ - delivered_; }
std::uint32_t FftConvolver::Length() const { return length_; }
std::size_t FftConvolver::BlockLength() const { return blockLength_; }
std::size_t FftConvolver::TransformLength() const { return transformLength_; }
std::size_t FftConvolver::Partitions() const { return partitions_; }
double FftConvolver::KernelNorm1() const { return kernelNorm1_; }

double FftConvolver::ErrorBound(std::size_t transformLength, double kernelNorm1, double frameNorm2,
                                std::size_t partitions) {
  constexpr double u = 0x1p-53;
  constexpr double mu = 4 * u;
  constexpr double g4 = 4 * u / (1 - 4 * u);
  const double eta = mu + g4 * (std::sqrt(2.0) + mu);
  const double stages = std::log2(static_cast<double>(std::max<std::size_t>(transformLength, 1)));
  const double eF = stages * eta / (1 - stages * eta);
  const double sums = static_cast<double>(std::max<std::size_t>(partitions, 1) - 1);
  const double gSums = sums * u / (1 - sums * u);
  return (3 * eF + 4 * u + 1.5 * gSums) * kernelNorm1 * frameNorm2 + 0x1p-1074;
}

double FftConvolver::OutputErrorBound(std::span<const double> samples, std::uint64_t n) const {
  if (blockLength_ == 0) return 0.0;
  const std::uint64_t start = n / blockLength_ * blockLength_;
  // The frames summed for this block reach back over the history and K-1
  // more blocks.
  const std::uint64_t reach = history_ + (partitions_ - 1) * blockLength_;
  const std::uint64_t lo = start >= reach ? start - reach : 0;
  const std::uint64_t hi = std::min<std::uint64_t>(start + blockLength_, samples.size());
  double largest = 0.0;
  for (std::uint64_t i = lo; i < hi; ++i) {
    if (std::isfinite(samples[i])) largest = std::max(largest, std::fabs(samples[i]));
  }
  double norm = 0.0;
  if (largest > 0.0) {
    // Scaled, so that the squares of values near 1e300 do not overflow.
    const double scale = std::ldexp(1.0, -ScaleExponent(largest));
    double squares = 0.0;
    for (std::uint64_t i = lo; i < hi; ++i) {
      if (std::isfinite(samples[i])) squares += (samples[i] * scale) * (samples[i] * scale);
    }
    // Rounding of the sum of squares: a relative 1e-12 more covers it.
    norm = std::sqrt(squares) / scale * (1 + 1e-12);
  }
  return ErrorBound(transformLength_, kernelNorm1_, norm, partitions_);
}

}  // namespace brindlevar
