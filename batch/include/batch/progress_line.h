// A single updating progress line on stderr for long runs.
#ifndef BRINDLEVAR_BATCH_PROGRESS_LINE_H
#define BRINDLEVAR_BATCH_PROGRESS_LINE_H

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "design/filter_id.h"
#include "stream/progress_line.h"

namespace brindlevar {

// The five filter runs' share done, on one line (see ProgressDisplay for
// when it shows and how it fits the terminal): each running filter by name,
// by a short name on a narrow terminal, or only the whole run's share on a
// very narrow one. Thread-safe: filter runs on several threads report into
// one line.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  // `filter` has done `done` of `total` samples.
  void Update(FilterId filter, std::uint64_t done, std::uint64_t total);
  // Erases the line, if one was drawn.
  void Finish();

  // The forms of the line, widest first, for these shares (-1: not
  // started); none while no filter runs.
  static std::vector<std::string> Forms(const std::array<int, kFilterCount>& percent);

 private:
  ProgressDisplay display_;
  std::array<int, kFilterCount> percent_{};
  std::mutex mutex_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_PROGRESS_LINE_H
