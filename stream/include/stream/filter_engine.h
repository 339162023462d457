// One kernel applied to one wave, by the convolution method asked for.
//
// The direct method is StreamConvolver: each output summed in its fixed
// order, the same bits on every machine. The FFT method is FftConvolver:
// its cost hardly grows with M, its outputs agree with the direct sums
// within a stated error bound, and it holds up to one block of outputs back
// until enough samples have arrived. Either way the outputs come out in
// order, each with the input line of the sample it belongs to.
#ifndef BRINDLEVAR_STREAM_FILTER_ENGINE_H
#define BRINDLEVAR_STREAM_FILTER_ENGINE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "convolution/fft_convolver.h"
#include "convolution/stream_convolver.h"
#include "report/outcome.h"
#include "stream/convolution_method.h"
#include "stream/sample_block.h"

namespace brindlevar {

// Filtered values ready to be written, with the input line of the sample
// each belongs to (0 for the tail, which comes after the last sample).
struct FilteredValues {
  std::vector<double> values;
  std::vector<std::uint64_t> lines;
  void Clear() {
    values.clear();
    lines.clear();
  }
};

class FilterEngine {
 public:
  // With `auto`, the longest kernel convolved directly. Every kernel length
  // of the classic workflow (up to a few hundred taps) keeps its exact
  // bytes, and from here on the FFT path is the faster on this machine
  // (bench/fft_bench.cpp, BM_Direct vs BM_Fft).
  static constexpr std::uint32_t kAutoDirectMaxLength = 1023;

  // Whether `method` convolves a kernel of length M by FFT.
  static bool UsesFft(ConvolutionMethod method, std::uint32_t length);

  // kernel: h[0..M]. kernelName names it in messages.
  Outcome Reset(ConvolutionMethod method, std::vector<double> kernel,
                const std::string& kernelName);
  // The same kernel as `other` (a reset engine), for another wave: with the
  // FFT method the kernel's transformed pieces are shared, not made again.
  Outcome Reset(const FilterEngine& other, const std::string& kernelName);
  // With the FFT method: takes its frames' spectra from `input`, shared
  // with the other engines given the same samples (see
  // convolution/input_spectra.h). Right after Reset only; false, and
  // nothing changes, for the direct method or another frame layout.
  bool ShareInput(std::shared_ptr<InputSpectra> input);
  bool UsesFft() const { return fft_; }

  // Filters the samples of block; puts the outputs that are ready into out.
  void Process(const SampleBlock& block, FilteredValues& out);
  // After the last sample: the outputs still held back, then the M tail
  // values.
  void Finish(FilteredValues& out);

 private:
  bool fft_ = false;
  std::vector<double> kernel_;
  StreamConvolver direct_;
  FftConvolver transform_;
  std::deque<std::uint64_t> pendingLines_;  // of the samples whose outputs are held back
  std::vector<double> spare_;               // where the transform puts its outputs
};

// Fails, naming the output and the input line its value came from, when a
// value is not finite: the value is beyond the largest double (a running sum
// that only passed it on the way is summed again by the convolver), and
// "inf" in a file is text no reader of the tool accepts.
Outcome CheckFinite(const FilteredValues& out, const std::string& outputName,
                    const std::string& inputName);

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_FILTER_ENGINE_H
