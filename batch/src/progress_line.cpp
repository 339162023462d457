#include "batch/progress_line.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/interrupt_cleanup.h"

namespace brindlevar {
namespace {

// Whether a progress line stands on the terminal, for the signal handler.
std::atomic<bool> lineOnTerminal{false};

constexpr auto kDefaultQuietPeriod = std::chrono::milliseconds(1000);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

// How long a run stays silent before the line appears. Short runs should
// not flash a line, but tests need the line without waiting for a slow
// enough machine, so BRINDLEVAR_PROGRESS_DELAY_MS (milliseconds, 0 or more)
// overrides the default; anything else in it is ignored.
std::chrono::milliseconds QuietPeriod() {
  const char* text = std::getenv("BRINDLEVAR_PROGRESS_DELAY_MS");
  if (text == nullptr || *text == '\0') return kDefaultQuietPeriod;
  unsigned long milliseconds = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, milliseconds);
  if (ec != std::errc() || ptr != end) return kDefaultQuietPeriod;
  return std::chrono::milliseconds(milliseconds);
}

// Interrupt cleanup: async-signal-safe, so write() and no stdio.
void EraseLineOnInterrupt() {
  static constexpr char kErase[] = "\r\033[K";
  if (lineOnTerminal.load()) {
    const ssize_t ignored = write(STDERR_FILENO, kErase, sizeof kErase - 1);
    (void)ignored;
  }
}

}  // namespace

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1),
      quietPeriod_(QuietPeriod()),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  percent_.fill(-1);
  if (enabled_) RegisterInterruptCleanup(EraseLineOnInterrupt);
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(FilterId filter, std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::lock_guard lock(mutex_);
  percent_[SlotOf(filter)] = percent;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < quietPeriod_) return;
  // The first drawing is never held back by the redraw period.
  if (drawn_ && now - lastDraw_ < kRedrawPeriod) return;
  lastDraw_ = now;
  DrawLocked();
}

void ProgressLine::DrawLocked() {
  std::string line = "\rbrindlevar: filtering";
  bool running = false;
  for (const FilterId filter : kAllFilters) {
    const int percent = percent_[SlotOf(filter)];
    if (percent < 0 || percent >= 100) continue;
    running = true;
    line += ' ';
    line += FilterName(filter);
    line += ' ';
    line += std::to_string(percent);
    line += '%';
  }
  // Finished filters drop out; once none runs, Finish erases the line.
  if (!running) return;
  line += "\033[K";  // clear what a longer earlier line left
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
  lineOnTerminal.store(true);
}

void ProgressLine::Finish() {
  std::lock_guard lock(mutex_);
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
    lineOnTerminal.store(false);
  }
}

}  // namespace brindlevar
