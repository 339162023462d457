/*
 * Splits interleaved frames into one sample block per filtered channel, runs the engines on them
 * side by side, and weaves their results back into frames. Reset comes first, then Process for
 * each block in order, then Finish until it returns false. The engines are fed the same number of
 * frames, so the first one's count and places stand for all. Unfiltered columns wait in a queue
 * until the output in step with them is written.
 */
#include "channel_filters.h"

#include <algorithm>

namespace brindlevar {

// The kernel must hold at least one value, since its size less 1 gives half_: 5 values make it 2.
Outcome ChannelFilters::Reset(ConvolutionMethod method, bool automatic,
                              const std::vector<double>& kernel, const std::string& kernelName,
                              ChannelLayout layout, std::uint64_t start,
                              std::optional<std::uint64_t> readEnd, std::uint64_t first,
                              std::optional<std::uint64_t> end, unsigned threads) {
  layout_ = std::move(layout);
  filtered_.clear();
  // Outputs {0, empty, 2} give two engines, for the input channels 0 and 2, and set copies_ for
  // the middle column.
  for (const auto& channel : layout_.outputs) {
    if (channel) filtered_.push_back(*channel);
  }
  copies_ = filtered_.size() < layout_.outputs.size();
  engines_ = std::vector<FilterEngine>(filtered_.size());
  // The engines number their samples and outputs from `start`.
  std::optional<KnownSignal> known;
  // The differences are unsigned, so both ends must lie at or after `start`. A start of 100,
  // readEnd 600, first 90 and end 550 become 500, 0 and 450.
  if (readEnd && end && *readEnd >= start && *end >= start) {
    known =
        KnownSignal{*readEnd - start, first > start ? first - start : 0, *end - start, automatic};
  }
  // The first channel's engine makes the kernel ready (by FFT: transforms
  // it); the others share what it made.
  for (FilterEngine& engine : engines_) {
    Outcome o = &engine == &engines_.front() ? engine.Reset(method, kernel, kernelName, known)
                                             : engine.Reset(engines_.front(), kernelName);
    if (!o.ok) return o;
  }
  samples_.assign(engines_.size(), {});
  ready_.assign(engines_.size(), {});
  // A thread beyond the number of engines would have nothing to do: 8 threads for 2 filtered
  // channels become 2.
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, engines_.size()));
  workers_ = std::make_unique<ChannelWorkers>(std::max(1u, used));
  half_ = (kernel.size() - 1) / 2;
  start_ = start;
  nextInput_ = start;
  nextOutput_ = start;
  copiedFirst_ = start;
  copied_.clear();
  first_ = first;
  end_ = end;
  return Outcome::Success();
}

// Keeps whole frames, filtered columns included, so that Collect can index a frame by output
// channel.
void ChannelFilters::KeepCopies(const SignalBlock& in) {
  const std::size_t channels = in.channels;
  for (std::size_t f = 0; f < in.Frames(); ++f) {
    CopiedFrame frame;
    frame.values.assign(in.values.begin() + static_cast<std::ptrdiff_t>(f * channels),
                        in.values.begin() + static_cast<std::ptrdiff_t>((f + 1) * channels));
    if (!in.fields.empty()) {
      frame.fields.assign(in.fields.begin() + static_cast<std::ptrdiff_t>(f * channels),
                          in.fields.begin() + static_cast<std::ptrdiff_t>((f + 1) * channels));
    }
    copied_.push_back(std::move(frame));
  }
}

void ChannelFilters::Process(const SignalBlock& in, SignalBlock& out) {
  if (copies_) KeepCopies(in);
  // Each task writes only to its own engine, sample block and result, so the tasks need no lock
  // among themselves.
  workers_->Run(engines_.size(), [&](std::size_t i) {
    SampleBlock& block = samples_[i];
    const std::size_t channels = in.channels;
    block.samples.resize(in.Frames());
    for (std::size_t f = 0; f < in.Frames(); ++f) {
      block.samples[f] = in.values[f * channels + filtered_[i]];
    }
    block.lines = in.places;
    engines_[i].Process(block, ready_[i]);
  });
  nextInput_ += in.Frames();
  Collect(out);
}

// The result tells whether the engines gave anything, not whether `out` holds frames: a piece
// wholly outside the wanted range leaves `out` empty and still returns true.
bool ChannelFilters::Finish(SignalBlock& out) {
  // A short signal's engines gave nothing so far and start at the first
  // wanted output.
  if (!engines_.empty() && engines_.front().UsesShortSignal() && nextOutput_ < first_) {
    // Their first value is numbered as the first wanted output: with start 0 and first 50 it is
    // y[50], not y[0].
    nextOutput_ = std::max(nextOutput_, std::max(first_, start_));
  }
  // Shares the limit among the engines: 4 of them get 65536 frames each per call.
  const std::size_t frames =
      std::max<std::size_t>(1, kFinishValues / std::max<std::size_t>(1, engines_.size()));
  workers_->Run(engines_.size(), [&](std::size_t i) { engines_[i].Finish(ready_[i], frames); });
  const bool more = !ready_.empty() && !ready_[0].values.empty();
  Collect(out);
  return more;
}

// Interleaves what the engines made ready into output frames, keeping those
// from first_ to end_.
void ChannelFilters::Collect(SignalBlock& out) {
  out.Clear();
  out.channels = layout_.outputs.size();
  const std::size_t count = ready_.empty() ? 0 : ready_[0].values.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Counted for dropped outputs too, or later ones would get wrong numbers.
    const std::uint64_t index = nextOutput_++;
    if (index < first_ || (end_ && index >= *end_)) continue;
    const CopiedFrame* copy = nullptr;
    if (copies_) {
      // The input frame this aligned output is in step with.
      const std::uint64_t frame = index - half_;
      while (copiedFirst_ < frame) {
        copied_.pop_front();
        ++copiedFirst_;
      }
      copy = &copied_.front();
    }
    // Moves on only at filtered columns, as the engines have no entry for copied ones.
    std::size_t engine = 0;
    for (std::size_t c = 0; c < layout_.outputs.size(); ++c) {
      if (layout_.outputs[c]) {
        out.values.push_back(ready_[engine++].values[r]);
      } else {
        out.values.push_back(copy->values[c]);
      }
      if (copy != nullptr && !copy->fields.empty()) out.fields.push_back(copy->fields[c]);
    }
    out.places.push_back(ready_[0].lines[r]);
  }
}

}  // namespace brindlevar
