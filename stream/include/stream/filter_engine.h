// One kernel applied to one wave, by the convolution method asked for.
//
// The direct method is StreamConvolver: each output summed in its fixed
// order, the same bits on every machine. The FFT method is FftConvolver:
// its cost hardly grows with M, its outputs agree with the direct sums
// within a stated error bound, and it holds up to one block of outputs back
// until enough samples have arrived. Either way the outputs come out in
// order, each with the input line of the sample it belongs to.
//
// A signal whose length is known and is no longer than the kernel takes a
// third path when the direct sums are cheap: ShortSignalConvolver, the same
// values as the direct method, with memory that grows with the signal
// instead of the kernel. Its outputs all come at the end.
#ifndef BRINDLEVAR_STREAM_FILTER_ENGINE_H
#define BRINDLEVAR_STREAM_FILTER_ENGINE_H

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convolution/fft_convolver.h"
#include "convolution/short_signal_convolver.h"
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

// What the caller knows of the signal before it starts: how many samples
// the engine will be given, and which of its outputs (numbered from the
// first sample's, 0) are wanted. Outputs outside [first, end) may come out
// as 0.0 without being summed. automatic: the method was chosen by the
// tool, not asked for, so a short signal may take the cheaper path.
struct KnownSignal {
  std::uint64_t samples = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool automatic = false;
};

class FilterEngine {
 public:
  // With `auto`, the longest kernel convolved directly. Every kernel length
  // of the classic workflow (up to a few hundred taps) keeps its exact
  // bytes, and from here on the FFT path is the faster on this machine
  // (bench/fft_bench.cpp, BM_Direct vs BM_Fft).
  static constexpr std::uint32_t kAutoDirectMaxLength = 1023;
  // The most products per channel a short signal's direct sums may cost
  // where the tool chose the FFT path (a few milliseconds).
  static constexpr std::uint64_t kAutoShortSignalProducts = std::uint64_t{1} << 22;

  // Whether `method` convolves a kernel of length M by FFT.
  static bool UsesFft(ConvolutionMethod method, std::uint32_t length);
  // Whether a signal that is known in advance is convolved by
  // ShortSignalConvolver: it must be no longer than the kernel (M+1
  // samples), and with the FFT method, unless the tool chose it
  // (signal.automatic) and the wanted outputs cost at most
  // kAutoShortSignalProducts products, it keeps the FFT path.
  static bool UsesShortSignal(ConvolutionMethod method, std::uint32_t length,
                              const KnownSignal& signal);

  // kernel: h[0..M]. kernelName names it in messages. signal: what is known
  // of the signal in advance, if anything.
  Outcome Reset(ConvolutionMethod method, std::vector<double> kernel, const std::string& kernelName,
                const std::optional<KnownSignal>& signal = std::nullopt);
  // The same kernel as `other` (a reset engine), for another wave of the
  // same length: the kernel itself, and with the FFT method its transformed
  // pieces, are shared, not made again.
  Outcome Reset(const FilterEngine& other, const std::string& kernelName);
  // With the FFT method: takes its frames' spectra from `input`, shared
  // with the other engines given the same samples (see
  // convolution/shared_spectra.h). Right after Reset only; false, and
  // nothing changes, for the other methods or another frame layout.
  bool ShareInput(std::shared_ptr<SharedSpectra> input);
  bool UsesFft() const { return mode_ == Mode::kFft; }
  bool UsesShortSignal() const { return mode_ == Mode::kShortSignal; }

  // Filters the samples of block; puts the outputs that are ready into out.
  void Process(const SampleBlock& block, FilteredValues& out);
  // After the last sample: the outputs still held back, then the M tail
  // values, at most `most` of them a call, until a call gives none. The
  // engine takes no more samples after the first call.
  void Finish(FilteredValues& out, std::size_t most = std::numeric_limits<std::size_t>::max());

 private:
  enum class Mode { kDirect, kFft, kShortSignal };
  // The outputs still to come after the last sample, for Finish.
  void StartFinishing();

  Mode mode_ = Mode::kDirect;
  std::shared_ptr<const std::vector<double>> kernel_;
  // Made only for the direct method: an idle convolver still holds its
  // store, and a short signal's engines need none.
  std::optional<StreamConvolver> direct_;
  FftConvolver transform_;
  ShortSignalConvolver short_;
  KnownSignal signal_;
  std::vector<std::uint64_t> shortLines_;   // with the short-signal method: of every sample
  std::deque<std::uint64_t> pendingLines_;  // of the samples whose outputs are held back
  std::vector<double> spare_;               // where the transform puts its outputs
  bool finishing_ = false;
  std::span<const double> rest_;  // direct and FFT: what Finish has still to give
  std::uint64_t next_ = 0;        // short signal: the next output Finish gives
};

// Fails, naming the output and the input line its value came from, when a
// value is not finite: the value is beyond the largest double (a running sum
// that only passed it on the way is summed again by the convolver), and
// "inf" in a file is text no reader of the tool accepts.
Outcome CheckFinite(const FilteredValues& out, const std::string& outputName,
                    const std::string& inputName);

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_FILTER_ENGINE_H
