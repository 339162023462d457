// A single updating progress line on stderr for long runs.
#ifndef BRINDLEVAR_BATCH_PROGRESS_LINE_H
#define BRINDLEVAR_BATCH_PROGRESS_LINE_H

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "design/filter_id.h"

namespace brindlevar {

// Shown only when enabled and stderr is a terminal, and only once the run has
// taken longer than about a second (BRINDLEVAR_PROGRESS_DELAY_MS sets the
// delay); redrawn at most ten times a second. A signal that ends the run
// erases the line (through the interrupt cleanup).
// Thread-safe: filter runs on several threads report into one line.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  // `filter` has done `done` of `total` samples.
  void Update(FilterId filter, std::uint64_t done, std::uint64_t total);
  // Erases the line, if one was drawn.
  void Finish();

 private:
  void DrawLocked();

  bool enabled_;
  bool drawn_ = false;
  std::chrono::milliseconds quietPeriod_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::array<int, kFilterCount> percent_{};
  std::mutex mutex_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_PROGRESS_LINE_H
