/*
 * Keeps one percentage per filter and draws the unfinished ones on a single terminal line. Update
 * stores each report under the mutex but redraws only when enough time has passed, so a report can
 * stay unseen until a later one. Finish erases the line, and the destructor calls it too.
 */
#include "app/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace brindlevar {
namespace {

constexpr auto kQuietPeriod = std::chrono::seconds(1);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  percent_.fill(-1);
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(int filterIndex, std::uint64_t done, std::uint64_t total) {
  if (!enabled_ || filterIndex < 1 || filterIndex > kFilters) return;
  // Rounds down, so 999 of 1000 gives 99 and 100 appears only once done reaches total; a total of
  // 0 counts as finished and avoids the division.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::lock_guard lock(mutex_);
  percent_[filterIndex - 1] = percent;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietPeriod || now - lastDraw_ < kRedrawPeriod) return;
  lastDraw_ = now;
  DrawLocked();
}

// The caller must hold mutex_, which guards percent_ and drawn_.
void ProgressLine::DrawLocked() {
  std::string line = "\rbrindlevar: filtering";
  for (int i = 0; i < kFilters; ++i) {
    // Leaves out filters that have not reported yet (-1) and finished ones: {100, 42, -1, -1, -1}
    // shows the second name alone, with 42%.
    if (percent_[i] < 0 || percent_[i] >= 100) continue;
    line += ' ';
    line += kFilterNames[i];
    line += ' ';
    line += std::to_string(percent_[i]);
    line += '%';
  }
  line += "\033[K";  // clear what a longer earlier line left
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Finish() {
  std::lock_guard lock(mutex_);
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace brindlevar
