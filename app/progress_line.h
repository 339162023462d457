// A single updating progress line on stderr for long runs.
#ifndef BRINDLEVAR_APP_PROGRESS_LINE_H
#define BRINDLEVAR_APP_PROGRESS_LINE_H

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

#include "app/filter_names.h"

namespace brindlevar {

// Shown only when enabled and stderr is a terminal, and only once the run has
// taken longer than about a second (BRINDLEVAR_PROGRESS_DELAY_MS sets the
// delay); redrawn at most ten times a second. A signal that ends the run
// erases the line (through the interrupt cleanup).
// Thread-safe: filter runs on several threads report into one line.
class ProgressLine {
 public:
  static constexpr int kFilters = kFilterCount;

  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  // The filters of these indices (1 to 5) have done `done` of `total` samples.
  void Update(std::span<const int> filterIndices, std::uint64_t done, std::uint64_t total);
  // Erases the line, if one was drawn.
  void Finish();

 private:
  void DrawLocked();

  bool enabled_;
  bool drawn_ = false;
  std::chrono::milliseconds quietPeriod_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::array<int, kFilters> percent_{};
  std::mutex mutex_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_PROGRESS_LINE_H
