// How a kernel is applied, and the longest kernel the tool applies.
#ifndef BRINDLEVAR_STREAM_CONVOLUTION_METHOD_H
#define BRINDLEVAR_STREAM_CONVOLUTION_METHOD_H

#include <cstdint>

#include "convolution/stream_convolver.h"

namespace brindlevar {

// The largest kernel length M accepted: the convolvers' own limit. The
// design streams and the convolvers size their storage from M (about 24
// bytes per tap direct, 64 by FFT), so this bounds memory to well under a
// gigabyte; with the FFT method long kernels cost little more time than
// short ones.
inline constexpr std::uint32_t kMaxKernelLength = StreamConvolver::kMaxLength;

// The direct sum in its fixed order (exact to the bit), block FFTs (fast for
// long kernels, within a stated error bound), or the direct sum for every
// kernel short enough for it to be the faster.
enum class ConvolutionMethod { kDirect, kFft, kAuto };

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_CONVOLUTION_METHOD_H
