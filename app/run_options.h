// What one run of the tool does, as chosen on the command line.
#ifndef BRINDLEVAR_APP_RUN_OPTIONS_H
#define BRINDLEVAR_APP_RUN_OPTIONS_H

#include <cstdint>
#include <string>

#include "convolution/stream_convolver.h"
#include "design/data_layout.h"
#include "design/window.h"

namespace brindlevar {

// The largest kernel length M accepted: the convolvers' own limit. The
// design streams and the convolvers size their storage from M (about 24
// bytes per tap direct, 64 by FFT), so this bounds memory to well under a
// gigabyte; with the FFT method long kernels cost little more time than
// short ones.
inline constexpr std::uint32_t kMaxKernelLength = StreamConvolver::kMaxLength;

// How the filter runs convolve: the direct sum in its fixed order (exact to
// the bit), block FFTs (fast for long kernels, within a stated error bound),
// or the direct sum for every kernel short enough for it to be the faster.
enum class ConvolutionMethod { kDirect, kFft, kAuto };

struct RunOptions {
  std::string dataDir = DataLayout::kDefaultDataDir;  // holds inputs/, kernels/ and outputs/
  std::string scratchPath = DataLayout::kScratchFile;
  bool lineFlush = false;  // hand every output line to the system as soon as it is known
  unsigned jobs = 0;       // threads for the filter runs; 0: one per processor, at most five
  bool plot = false;       // write the frequency-response plot
  std::string plotPath;    // empty: outputs/responses.svg in the data folder
  bool progress = true;    // progress line on stderr when it is a terminal and the run is long
  Window window;           // of both low-pass designs
  ConvolutionMethod method = ConvolutionMethod::kAuto;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_RUN_OPTIONS_H
