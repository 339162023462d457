#include "stream/filter_engine.h"

#include <cmath>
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

Outcome FilterEngine::Reset(ConvolutionMethod method, std::vector<double> kernel,
                            const std::string& kernelName) {
  const auto length = static_cast<std::uint32_t>(kernel.size() - 1);
  kernel_ = std::move(kernel);
  pendingLines_.clear();
  fft_ = UsesFft(method, length);
  if (!fft_) {
    if (direct_.Reset(length)) return Outcome::Success();
  } else {
    switch (transform_.Reset(length, kernel_.data())) {
      case FftStatus::kOk:
        // The transform keeps what it needs; five copies of a long kernel
        // are memory for nothing.
        kernel_ = {};
        return Outcome::Success();
      case FftStatus::kNonFiniteKernel:
        return Outcome::Failure(kernelName + ": a coefficient is not finite");
      default:
        break;
    }
  }
  return OutOfMemory(kernelName, length);
}

Outcome FilterEngine::Reset(const FilterEngine& other, const std::string& kernelName) {
  pendingLines_.clear();
  fft_ = other.fft_;
  if (!fft_) {
    kernel_ = other.kernel_;
    const auto length = static_cast<std::uint32_t>(kernel_.size() - 1);
    if (!kernel_.empty() && direct_.Reset(length)) return Outcome::Success();
    return OutOfMemory(kernelName, length);
  }
  if (transform_.Reset(other.transform_) == FftStatus::kOk) return Outcome::Success();
  return OutOfMemory(kernelName, other.transform_.Length());
}

bool FilterEngine::ShareInput(std::shared_ptr<InputSpectra> input) {
  return fft_ && transform_.ShareInput(std::move(input));
}

void FilterEngine::Process(const SampleBlock& block, FilteredValues& out) {
  const std::size_t n = block.samples.size();
  out.Clear();
  if (!fft_) {
    out.values.resize(n);
    direct_.Process(block.samples.data(), n, kernel_.data(), out.values.data());
    out.lines = block.lines;
    return;
  }
  // Room for every output that may come out: the block's samples plus the
  // ones held back. Kept between calls, so it is not cleared each time.
  if (spare_.size() < n + transform_.BlockLength()) spare_.resize(n + transform_.BlockLength());
  const std::size_t ready = transform_.Process(block.samples.data(), n, spare_.data());
  out.values.assign(spare_.begin(), spare_.begin() + static_cast<long>(ready));
  pendingLines_.insert(pendingLines_.end(), block.lines.begin(), block.lines.end());
  out.lines.assign(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(ready));
  pendingLines_.erase(pendingLines_.begin(), pendingLines_.begin() + static_cast<long>(ready));
}

void FilterEngine::Finish(FilteredValues& out) {
  out.Clear();
  if (!fft_) {
    const std::span<const double> tail = direct_.TailStart();
    out.values.assign(tail.begin(), tail.end());
  } else {
    const std::span<const double> rest = transform_.Finish();
    out.values.assign(rest.begin(), rest.end());
    out.lines.assign(pendingLines_.begin(), pendingLines_.end());
    pendingLines_.clear();
  }
  out.lines.resize(out.values.size(), 0);
}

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
