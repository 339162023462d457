/*
 * Convolves a stream of samples with a kernel in one of three ways chosen at Reset: a direct sum,
 * FFT blocks, or a sum over a short signal kept whole. Reset comes first, then Process for the
 * blocks in order, then Finish, repeated until it gives no values. The three ways release outputs
 * at different times, so each sample's line number is queued beside it and leaves with the output
 * of the same index. CheckFinite can then name the input line at which a value overflowed.
 */
#include "stream/filter_engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace brindlevar {

namespace {

Outcome OutOfMemory(const std::string& kernelName, std::uint32_t length) {
  return Outcome::Failure(kernelName + ": kernel length " + std::to_string(length) +
                          ": not enough memory for the convolution");
}

}  // namespace

bool FilterEngine::UsesFft(ConvolutionMethod method, std::uint32_t length) {
  switch (method) {
    case ConvolutionMethod::kDirect:
      return false;
    case ConvolutionMethod::kFft:
      return true;
    case ConvolutionMethod::kAuto:
      break;
  }
  return length > kAutoDirectMaxLength;
}

bool FilterEngine::UsesShortSignal(ConvolutionMethod method, std::uint32_t length,
                                   const KnownSignal& signal) {
  // Widened before the addition, so the largest 32-bit length cannot wrap to 0. A length of 4
  // means 5 taps: a signal of 5 samples still counts as short, one of 6 does not.
  const std::uint64_t taps = std::uint64_t{length} + 1;
  if (signal.samples > taps) return false;
  if (!UsesFft(method, length)) return true;
  if (!signal.automatic) return false;
  // Each wanted output sums at most min(N, M+1) products.
  const std::uint64_t outputs = signal.end > signal.first ? signal.end - signal.first : 0;
  // Dividing the limit instead of multiplying outputs by samples gives the same answer without
  // overflow. The max keeps an empty signal from dividing by zero.
  return outputs <= kAutoShortSignalProducts / std::max<std::uint64_t>(signal.samples, 1);
}

Outcome FilterEngine::Reset(ConvolutionMethod method, std::vector<double> kernel,
                            const std::string& kernelName,
                            const std::optional<KnownSignal>& signal) {
  // The length is the index of the last coefficient, so the kernel must hold at least one: an
  // empty vector would wrap here.
  const auto length = static_cast<std::uint32_t>(kernel.size() - 1);
  pendingLines_.clear();
  shortLines_.clear();
  finishing_ = false;
  // Drops the view of the previous run's tail before the object that owns those values is set up
  // again.
  rest_ = {};
  signal_ = signal.value_or(KnownSignal{});
  next_ = signal_.first;
  try {
    kernel_ = std::make_shared<const std::vector<double>>(std::move(kernel));
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kernelName, length);
  }
  // Asked before the method is settled, so a short enough signal takes this way even under
  // kDirect. Without a known signal it is never taken.
  if (signal && UsesShortSignal(method, length, *signal)) {
    mode_ = Mode::kShortSignal;
    if (short_.Reset(length, kernel_->data(), signal->samples)) return Outcome::Success();
    return OutOfMemory(kernelName, length);
  }
  mode_ = UsesFft(method, length) ? Mode::kFft : Mode::kDirect;
  if (mode_ == Mode::kDirect) {
    if (direct_.emplace().Reset(length)) return Outcome::Success();
    return OutOfMemory(kernelName, length);
  }
  switch (transform_.Reset(length, kernel_->data())) {
    case FftStatus::kOk:
      // The transform keeps what it needs; five copies of a long kernel
      // are memory for nothing.
      kernel_.reset();
      return Outcome::Success();
    case FftStatus::kNonFiniteKernel:
      return Outcome::Failure(kernelName + ": a coefficient is not finite");
    default:
      break;
  }
  return OutOfMemory(kernelName, length);
}

// Sets this engine up like `other`, which must itself have been Reset successfully. The kernel is
// shared, not copied, while the direct and short-signal state is built anew, so the two engines
// can filter different inputs. In FFT mode the shared pointer is null and the transform is set up
// from the other transform instead.
Outcome FilterEngine::Reset(const FilterEngine& other, const std::string& kernelName) {
  pendingLines_.clear();
  shortLines_.clear();
  finishing_ = false;
  rest_ = {};
  signal_ = other.signal_;
  next_ = signal_.first;
  mode_ = other.mode_;
  kernel_ = other.kernel_;
  switch (mode_) {
    case Mode::kDirect:
      if (direct_.emplace().Reset(other.direct_->Length())) return Outcome::Success();
      return OutOfMemory(kernelName, other.direct_->Length());
    case Mode::kShortSignal:
      if (short_.Reset(other.short_.Length(), kernel_->data(), signal_.samples)) {
        return Outcome::Success();
      }
      return OutOfMemory(kernelName, other.short_.Length());
    case Mode::kFft:
      break;
  }
  if (transform_.Reset(other.transform_) == FftStatus::kOk) return Outcome::Success();
  return OutOfMemory(kernelName, other.transform_.Length());
}

// False in the other two modes, where the transform is not in use and is left untouched.
bool FilterEngine::ShareInput(std::shared_ptr<SharedSpectra> input) {
  return mode_ == Mode::kFft && transform_.ShareInput(std::move(input));
}

void FilterEngine::Process(const SampleBlock& block, FilteredValues& out) {
  const std::size_t n = block.samples.size();
  out.Clear();
  switch (mode_) {
    case Mode::kDirect:
      out.values.resize(n);
      direct_->Process(block.samples.data(), n, kernel_->data(), out.values.data());
      out.lines = block.lines;
      return;
    case Mode::kShortSignal:
      // Every output waits for the end: the wanted ones are summed then.
      short_.Append(block.samples.data(), n);
      shortLines_.insert(shortLines_.end(), block.lines.begin(), block.lines.end());
      return;
    case Mode::kFft:
      break;
  }
  // Room for every output that may come out: the block's samples plus the
  // ones held back. Kept between calls, so it is not cleared each time.
  if (spare_.size() < n + transform_.BlockLength()) spare_.resize(n + transform_.BlockLength());
  // The transform may return fewer or more values than it was just given. With 100 samples in and
  // 64 values out, the first 64 queued lines leave and 36 stay for later calls, which keeps lines
  // and values paired.
  const std::size_t ready = transform_.Process(block.samples.data(), n, spare_.data());
  out.values.assign(spare_.begin(), spare_.begin() + static_cast<long>(ready));
  pendingLines_.insert(pendingLines_.end(), block.lines.begin(), block.lines.end());
  out.lines.assign(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(ready));
  pendingLines_.erase(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(ready));
}

// Runs once per Reset, guarded by finishing_, because Finish may be called many times to take the
// tail in pieces. From here on rest_ views values that it does not own.
void FilterEngine::StartFinishing() {
  finishing_ = true;
  switch (mode_) {
    case Mode::kDirect:
      rest_ = direct_->TailStart();
      break;
    case Mode::kFft:
      rest_ = transform_.Finish();
      break;
    case Mode::kShortSignal:
      // The outputs before the wanted ones came out in no Process call:
      // Finish starts at the first wanted one.
      break;
  }
}

void FilterEngine::Finish(FilteredValues& out, std::size_t most) {
  out.Clear();
  if (!finishing_) StartFinishing();
  if (mode_ == Mode::kShortSignal) {
    const std::uint64_t samples = short_.Samples();
    // N samples through a kernel of length M give N+M outputs, and none without samples. With 3
    // samples, length 2 and a wanted end of 10, the end becomes 5; starting at 1 with `most` 3,
    // the calls give outputs 1 to 3, then 4, then nothing.
    const std::uint64_t outputs = samples == 0 ? 0 : samples + short_.Length();
    const std::uint64_t end = std::min(signal_.end, outputs);
    const std::size_t count =
        next_ >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(most, end - next_));
    out.values.resize(count);
    short_.Sum(next_, count, out.values.data());
    out.lines.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t n = next_ + i;
      // Outputs past the last sample belong to no input line and get 0, which CheckFinite reads as
      // the end of the input.
      out.lines[i] = n < shortLines_.size() ? shortLines_[n] : 0;
    }
    next_ += count;
    return;
  }
  const std::size_t count = std::min(most, rest_.size());
  out.values.assign(rest_.begin(), rest_.begin() + static_cast<long>(count));
  rest_ = rest_.subspan(count);
  // Held-back outputs keep their samples' lines; the tail has none.
  const std::size_t held = std::min(count, pendingLines_.size());
  out.lines.assign(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(held));
  pendingLines_.erase(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(held));
  out.lines.resize(count, 0);
}

// Reports just the first value that is not finite. `out` needs one line entry per value, as
// Process and Finish leave it.
Outcome CheckFinite(const FilteredValues& out, const std::string& outputName,
                    const std::string& inputName) {
  // A finite value times zero is zero; inf and nan give nan. One sum over
  // the block tells whether to look closer.
  double zero = 0.0;
  for (const double value : out.values) zero += value * 0.0;
  if (zero == 0.0) return Outcome::Success();
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    if (std::isfinite(out.values[i])) continue;
    const std::string where = out.lines[i] == 0
                                  ? "the end of " + inputName
                                  : inputName + " line " + std::to_string(out.lines[i]);
    return Outcome::Failure(outputName + ": the filtered value at " + where +
                            " overflows (beyond the largest double); scale the input down");
  }
  return Outcome::Success();
}

}  // namespace brindlevar
