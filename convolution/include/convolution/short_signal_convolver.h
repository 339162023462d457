// The direct convolution of a signal known to be short, summed output by
// output from its stored samples.
//
// StreamConvolver keeps M+1 pending sums and the last M samples whatever
// the signal's length, so one frame through a kernel of 100000 taps costs
// megabytes per channel. A signal of N samples, N no longer than the
// kernel, is cheaper kept whole: N doubles, and each output asked for is
// summed when it is asked for, so outputs nobody writes (those before an
// aligned output's delay, say) cost nothing.
//
// The values are StreamConvolver's, bit for bit: output n sums
// h[n-i]·x[i] from 0.0 over the samples i that exist, oldest first, and
// one that comes out inf or nan while it fits is summed again with its
// products scaled (see rescaled_sum.h).
#ifndef BRINDLEVAR_CONVOLUTION_SHORT_SIGNAL_CONVOLVER_H
#define BRINDLEVAR_CONVOLUTION_SHORT_SIGNAL_CONVOLVER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindlevar {

class ShortSignalConvolver {
 public:
  // Kernel length M (M+1 coefficients, kernel[0..M], which must stay valid
  // while outputs are summed) and room for `samples` samples. Returns false,
  // changing nothing, when that room cannot be allocated.
  bool Reset(std::uint32_t length, const double* kernel, std::size_t samples);

  // Appends samples to the signal. Never allocates once the room given to
  // Reset is reached; past it the store grows.
  void Append(const double* in, std::size_t count);
  std::size_t Samples() const { return samples_.size(); }

  // The full convolution of the samples appended so far has Samples() + M
  // outputs. Writes outputs first .. first+count-1 of it; indices past its
  // end give 0.0.
  void Sum(std::uint64_t first, std::size_t count, double* out) const;

  std::uint32_t Length() const { return length_; }

 private:
  double Output(std::uint64_t n) const;

  std::uint32_t length_ = 0;
  const double* kernel_ = nullptr;
  bool finiteKernel_ = true;
  std::vector<double> samples_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_SHORT_SIGNAL_CONVOLVER_H
