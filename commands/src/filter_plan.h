// What `filter` does with one input, decided from its options and what the
// input's header says: the formats, which channels are filtered and copied,
// which frames are read and which outputs are written, and the output's
// layout.
#ifndef BRINDLEVAR_COMMANDS_FILTER_PLAN_H
#define BRINDLEVAR_COMMANDS_FILTER_PLAN_H

#include <cstdint>
#include <optional>

#include "channel_filters.h"
#include "commands/command_options.h"
#include "report/outcome.h"
#include "signalio/signal_reader.h"
#include "signalio/signal_writer.h"

namespace brindlevar {

// The formats of the input and output, from the options and the names.
struct SignalFormats {
  SignalFormat input = SignalFormat::kText;
  SignalFormat output = SignalFormat::kText;
};
Outcome ChooseFormats(const FilterCommandOptions& options, SignalFormats& formats);

struct FilterPlan {
  ChannelLayout layout;
  std::optional<std::size_t> column;
  // Input frames read: from `start` to `readEnd` (empty: to the end).
  std::uint64_t start = 0;
  std::optional<std::uint64_t> readEnd;
  // Outputs written, numbered as the full convolution's.
  std::uint64_t first = 0;
  std::optional<std::uint64_t> end;
  OutputRequest output;  // all but the descriptor
};

// The end of the outputs written for a whole input of `frames` frames and a
// kernel of length M: the aligned ones, or the full convolution.
std::uint64_t WholeInputEnd(const FilterCommandOptions& options, std::uint64_t frames,
                            std::uint32_t length);

// length: M of the kernel. Fails (naming the input, or as a usage error)
// on a column that does not exist, a range outside the outputs, and an
// output that cannot hold what the input gives.
Outcome PlanFilter(const FilterCommandOptions& options, const SignalFormats& formats,
                   SignalReader& reader, std::uint32_t length, FilterPlan& plan);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_FILTER_PLAN_H
