// One kernel applied to every filtered channel of a signal, one filter
// engine per channel, and the output's frames cut from the convolutions.
//
// Outputs are numbered as the full convolution's: y[0] ... y[N+M]. The
// frames written are those from `first` to `end`: all of them, the aligned
// ones (y[H] ... y[H+N], H = M/2, in step with the input), or a range of
// either. Columns that are not filtered are copied from the input frame the
// output frame is in step with.
#ifndef BRINDLEVAR_COMMANDS_CHANNEL_FILTERS_H
#define BRINDLEVAR_COMMANDS_CHANNEL_FILTERS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_workers.h"
#include "report/outcome.h"
#include "signalio/signal_block.h"
#include "stream/convolution_method.h"
#include "stream/filter_engine.h"

namespace brindlevar {

struct ChannelLayout {
  std::size_t inputChannels = 1;
  // The input channel filtered into each output channel, or empty for an
  // output channel copied from the input channel of the same index.
  std::vector<std::optional<std::size_t>> outputs;
};

class ChannelFilters {
 public:
  // kernel: h[0..M]; start: the index of the first input frame that will be
  // given (frames before it are not read); readEnd: the index after the last
  // one, when the input says so in advance; first, end: the output indices
  // written (end empty: to the end of the convolution). threads: 1 or more.
  // automatic: the method was the tool's choice, not the user's.
  Outcome Reset(ConvolutionMethod method, bool automatic, const std::vector<double>& kernel,
                const std::string& kernelName, ChannelLayout layout, std::uint64_t start,
                std::optional<std::uint64_t> readEnd, std::uint64_t first,
                std::optional<std::uint64_t> end, unsigned threads);
  // With --align and an input of unknown length: the end once it is known.
  void SetEnd(std::uint64_t end) { end_ = end; }

  // Filters the frames of `in`; the output frames ready go to `out`, each
  // with the place of the input frame its value belongs to (0 for the tail).
  void Process(const SignalBlock& in, SignalBlock& out);
  // After the last frame, called until it returns false: each call gives
  // the next piece of what the engines held back and of the tail (at most
  // about kFinishValues values over all channels, of which `out` keeps the
  // wanted ones), so a long tail never sits in memory whole.
  bool Finish(SignalBlock& out);
  static constexpr std::size_t kFinishValues = std::size_t{1} << 18;

 private:
  struct CopiedFrame {
    std::vector<double> values;
    std::vector<std::string> fields;
  };
  void KeepCopies(const SignalBlock& in);
  void Collect(SignalBlock& out);

  ChannelLayout layout_;
  std::vector<std::size_t> filtered_;  // the input channel of each engine
  std::vector<FilterEngine> engines_;
  std::vector<SampleBlock> samples_;
  std::vector<FilteredValues> ready_;
  std::unique_ptr<ChannelWorkers> workers_;
  std::uint64_t half_ = 0;  // H: how far an aligned output is ahead of its input frame
  bool copies_ = false;
  std::uint64_t start_ = 0;       // index of the first input frame
  std::uint64_t nextInput_ = 0;   // index of the next input frame
  std::uint64_t nextOutput_ = 0;  // index of the next output of the engines
  std::uint64_t first_ = 0;
  std::optional<std::uint64_t> end_;
  std::deque<CopiedFrame> copied_;
  std::uint64_t copiedFirst_ = 0;  // input frame of copied_.front()
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_CHANNEL_FILTERS_H
