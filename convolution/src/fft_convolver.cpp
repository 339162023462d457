#include "convolution/fft_convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "aligned_doubles.h"

namespace brindlevar {
namespace {

// FFTW's planner keeps global tables: every plan made or destroyed in this
// process goes through this lock.
std::mutex plannerLock;

// Scaling by 2^-e with e in this range keeps the factor itself a normal
// double, and a frame whose largest magnitude is 2^e lands near 1; frames
// beyond it (subnormal or near overflow) still land far from both limits.
constexpr int kMaxScaleExponent = 1000;

// A frame this many binades below the largest of a sum is left out: its
// factor 2^(e - E) would no longer be a normal double.
constexpr int kMaxExponentGap = 1022;

int ScaleExponent(double largest) {
  return std::clamp(std::ilogb(largest), -kMaxScaleExponent, kMaxScaleExponent);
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

void FftConvolver::FreeDeleter::operator()(double* p) const { FreeDoubles{}(p); }

struct FftConvolver::Kernel {
  Array spectra;  // K times L/2+1 complex values, of the pieces of h scaled by 2^-exponent
  int exponent = 0;
  double norm1 = 0.0;
  std::vector<std::int8_t> signs;  // -1, 0, 1: for the products of non-finite samples
};

FftConvolver::DelayLine::~DelayLine() {
  ReleaseAll();
  if (input != nullptr) input->Leave(nextFrame);
}
FftConvolver::DelayLine::DelayLine(DelayLine&& other) noexcept
    : slots(std::exchange(other.slots, {})),
      input(std::move(other.input)),
      nextFrame(other.nextFrame) {}
FftConvolver::DelayLine& FftConvolver::DelayLine::operator=(DelayLine&& other) noexcept {
  if (this != &other) {
    ReleaseAll();
    if (input != nullptr) input->Leave(nextFrame);
    slots = std::exchange(other.slots, {});
    input = std::move(other.input);
    nextFrame = other.nextFrame;
  }
  return *this;
}

void FftConvolver::DelayLine::Release(Slot& slot) {
  if (slot.shared) input->Release(slot.frame);
  slot = Slot{};
}

void FftConvolver::DelayLine::ReleaseAll() {
  for (Slot& slot : slots) Release(slot);
}

FftConvolver::FftConvolver() = default;
FftConvolver::~FftConvolver() = default;
FftConvolver::FftConvolver(FftConvolver&&) noexcept = default;
FftConvolver& FftConvolver::operator=(FftConvolver&&) noexcept = default;

void FftConvolver::Clear() {
  delayLine_ = DelayLine{};
  plans_.reset();
  frame_.reset();
  work_.reset();
  kernel_.reset();
  ownSpectra_.reset();
  newest_ = 0;
  history_ = 0;
  partitions_ = 0;
  nonFinite_ = {};
  finish_ = {};
  length_ = 0;
  transformLength_ = 0;
  blockLength_ = 0;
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
  length_ = length;
  transformLength_ = l;
  partitions_ = pieces ? (taps + partitionLength - 1) / partitionLength : 1;
  blockLength_ = pieces ? partitionLength : l - length;
  history_ = l - blockLength_;
  if (!AllocateWave()) return FftStatus::kOutOfMemory;
  try {
    TransformKernel(kernel);
  } catch (const std::bad_alloc&) {
    Clear();
    return FftStatus::kOutOfMemory;
  }
  return FftStatus::kOk;
}

FftStatus FftConvolver::Reset(const FftConvolver& sameKernel) {
  // Taken before Clear: sameKernel may be this convolver.
  const std::shared_ptr<const Kernel> kernel = sameKernel.kernel_;
  const std::uint32_t length = sameKernel.length_;
  const std::size_t l = sameKernel.transformLength_;
  const std::size_t partitions = sameKernel.partitions_;
  const std::size_t block = sameKernel.blockLength_;
  Clear();
  if (kernel == nullptr) return FftStatus::kOk;
  length_ = length;
  transformLength_ = l;
  partitions_ = partitions;
  blockLength_ = block;
  history_ = l - block;
  if (!AllocateWave()) return FftStatus::kOutOfMemory;
  kernel_ = kernel;
  return FftStatus::kOk;
}

bool FftConvolver::AllocateWave() {
  const std::size_t l = transformLength_;
  // The spectrum of L real values is L/2+1 complex ones: L+2 doubles.
  frame_.reset(AllocateDoubles(l));
  work_.reset(AllocateDoubles(l + 2));
  // One piece needs no delay line of its own: its frame's spectrum is used
  // at once, where it was transformed.
  if (partitions_ > 1) ownSpectra_.reset(AllocateDoubles(partitions_ * (l + 2)));
  if (!frame_ || !work_ || (partitions_ > 1 && !ownSpectra_)) {
    Clear();
    return false;
  }
  try {
    // The outputs still pending and the M tail values.
    finish_.resize(blockLength_ + length_);
    // Live entries lie in the samples of the frame being gathered and the M
    // before it, so Process never allocates. Pages never touched cost no
    // memory.
    nonFinite_.reserve(blockLength_ + length_);
    delayLine_.slots.assign(partitions_, Slot{});
    plans_.reset(new Plans);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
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
    return false;
  }
  std::fill(frame_.get(), frame_.get() + l, 0.0);  // no samples before x[0]
  return true;
}

bool FftConvolver::ShareInput(std::shared_ptr<SharedSpectra> input) {
  const bool fresh = transformLength_ != 0 && delayLine_.nextFrame == 0 && filled_ == 0 &&
                     delayLine_.input == nullptr;
  if (!fresh || input == nullptr || !input->Join(transformLength_, blockLength_, length_)) {
    return false;
  }
  delayLine_.input = std::move(input);
  ownSpectra_.reset();
  return true;
}

void FftConvolver::TransformKernel(const double* kernel) {
  const std::size_t taps = std::size_t{length_} + 1;
  const std::size_t l = transformLength_;
  auto pieces = std::make_shared<Kernel>();
  pieces->spectra.reset(AllocateDoubles(partitions_ * (l + 2)));
  if (!pieces->spectra) throw std::bad_alloc();
  // A product with an infinity or a NaN depends only on the sign of the
  // coefficient and whether it is zero: one byte per tap, not eight.
  pieces->signs.resize(taps);
  std::transform(kernel, kernel + taps, pieces->signs.begin(), [](double h) {
    return static_cast<std::int8_t>(h > 0.0 ? 1 : h < 0.0 ? -1 : 0);
  });
  for (std::size_t k = 0; k < taps; ++k) pieces->norm1 += std::fabs(kernel[k]);
  const double largest = LargestMagnitude(kernel, taps);
  pieces->exponent = largest == 0.0 ? 0 : ScaleExponent(largest);
  const double scale = std::ldexp(1.0, -pieces->exponent);
  // One piece holds all M+1 taps; several hold B each, the last the rest.
  const std::size_t pieceTaps = partitions_ == 1 ? taps : blockLength_;
  double* work = work_.get();
  for (std::size_t j = 0; j < partitions_; ++j) {
    const std::size_t first = j * pieceTaps;
    const std::size_t count = std::min(pieceTaps, taps - first);
    for (std::size_t k = 0; k < count; ++k) work[k] = kernel[first + k] * scale;
    std::fill(work + count, work + l + 2, 0.0);
    fftw_execute(plans_->forward);
    std::memcpy(pieces->spectra.get() + j * (l + 2), work, (l + 2) * sizeof(double));
  }
  kernel_ = std::move(pieces);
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
      ComputeBlock(blockLength_, delivered_, blockLength_, out + produced, true);
      produced += blockLength_ - delivered_;
      AdvanceBlock();
    }
  }
  return produced;
}

std::size_t FftConvolver::Flush(double* out) {
  if (filled_ == delivered_) return 0;
  // A part-filled frame is this convolver's own: the other users of a
  // shared input see the whole block.
  ComputeBlock(filled_, delivered_, filled_, out, false);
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
  ComputeBlock(filled_, delivered_, end, out, true);
  out += end - delivered_;
  std::size_t tailDone = end - filled_;
  while (tailDone < m) {
    AdvanceBlock();
    std::fill(frame + history_, frame + transformLength_, 0.0);
    const std::size_t n = std::min(blockLength_, m - tailDone);
    ComputeBlock(0, 0, n, out, true);
    out += n;
    tailDone += n;
  }
  const std::size_t total = static_cast<std::size_t>(out - finish_.data());

  // A new wave: empty history.
  std::fill(frame_.get(), frame_.get() + transformLength_, 0.0);
  delayLine_.ReleaseAll();
  // The frames go on being numbered: every user of a shared input ends its
  // waves at the same samples.
  ++delayLine_.nextFrame;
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
  delayLine_.Release(delayLine_.slots[newest_]);
  ++delayLine_.nextFrame;
  blockStart_ += blockLength_;
  filled_ = 0;
  delivered_ = 0;
  // A non-finite sample x[j] touches outputs j .. j+M only.
  const auto firstLive =
      std::find_if(nonFinite_.begin(), nonFinite_.end(),
                   [&](const NonFinite& s) { return s.index + length_ >= blockStart_; });
  nonFinite_.erase(nonFinite_.begin(), firstLive);
}

void FftConvolver::ComputeBlock(std::size_t filled, std::size_t from, std::size_t to, double* out,
                                bool shareable) {
  // A block with no outputs to write needs no transform; but every user of
  // a shared input takes every frame, or the others' would wait for it.
  const bool fromShared = shareable && delayLine_.input != nullptr;
  if (from == to && !fromShared) return;
  const std::size_t stride = transformLength_ + 2;
  Slot& newest = delayLine_.slots[newest_];
  delayLine_.Release(newest);  // what a Flush of this block left
  if (fromShared) {
    // Two words of capture: std::function keeps them without allocating.
    const SharedSpectra::Frame frame =
        delayLine_.input->Acquire(delayLine_.nextFrame, [this, filled](double* into) {
          const int exponent = TransformFrame(filled);
          if (exponent != kEmptyFrame) {
            std::memcpy(into, work_.get(), (transformLength_ + 2) * sizeof(double));
          }
          return exponent;
        });
    newest = Slot{frame.spectrum, frame.exponent, delayLine_.nextFrame, true};
  } else {
    const int exponent = TransformFrame(filled);
    // With one piece, or a part-filled block of a shared input, the
    // spectrum is used where it is (the sum starts with the newest frame),
    // and kept in the convolver's own delay line otherwise.
    double* spectrum = work_.get();
    if (ownSpectra_ != nullptr && exponent != kEmptyFrame) {
      spectrum = ownSpectra_.get() + newest_ * stride;
      std::memcpy(spectrum, work_.get(), stride * sizeof(double));
    }
    newest = Slot{spectrum, exponent, delayLine_.nextFrame, false};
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

int FftConvolver::TransformFrame(std::size_t filled) {
  const std::size_t valid = history_ + filled;
  const double* frame = frame_.get();
  const double largest = LargestMagnitude(frame, valid);
  if (largest == 0.0) return kEmptyFrame;
  const int exponent = ScaleExponent(largest);
  const double scale = std::ldexp(1.0, -exponent);
  double* work = work_.get();
  for (std::size_t i = 0; i < valid; ++i) work[i] = frame[i] * scale;
  std::fill(work + valid, work + transformLength_ + 2, 0.0);
  fftw_execute(plans_->forward);
  return exponent;
}

int FftConvolver::SumProducts() {
  const std::vector<Slot>& slots = delayLine_.slots;
  int largest = kEmptyFrame;
  for (const Slot& slot : slots) largest = std::max(largest, slot.exponent);
  if (largest == kEmptyFrame) return kEmptyFrame;
  const std::size_t stride = transformLength_ + 2;
  double* work = work_.get();
  bool first = true;
  // Newest first: its spectrum may be in work_ itself, which the first
  // term overwrites in place, each value after it has been read.
  for (std::size_t j = 0; j < partitions_; ++j) {
    const Slot& slot = slots[(newest_ + partitions_ - j) % partitions_];
    if (slot.exponent == kEmptyFrame) continue;
    const int gap = slot.exponent - largest;
    if (gap < -kMaxExponentGap) continue;
    // Exact (a normal power of two), and 1 with one piece.
    const double factor = std::ldexp(1.0, gap);
    const double* x = slot.spectrum;
    const double* h = kernel_->spectra.get() + j * stride;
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
  const int exponent = frameExponent + kernel_->exponent - std::countr_zero(transformLength_);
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
      out[n - first] += static_cast<double>(kernel_->signs[n - s.index]) * s.value;
    }
  }
}

std::size_t FftConvolver::Pending() const { return filled_ - delivered_; }
std::uint32_t FftConvolver::Length() const { return length_; }
std::size_t FftConvolver::BlockLength() const { return blockLength_; }
std::size_t FftConvolver::TransformLength() const { return transformLength_; }
std::size_t FftConvolver::Partitions() const { return partitions_; }
double FftConvolver::KernelNorm1() const { return kernel_ == nullptr ? 0.0 : kernel_->norm1; }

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
  return ErrorBound(transformLength_, KernelNorm1(), norm, partitions_);
}

}  // namespace brindlevar
