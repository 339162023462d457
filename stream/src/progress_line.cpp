#include "stream/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The terminal's width in columns; 0 when it does not say.
unsigned TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

ProgressDisplay::ProgressDisplay(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1),
      quietPeriod_(QuietPeriod()),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  if (enabled_) RegisterInterruptCleanup(EraseLineOnInterrupt);
}

ProgressDisplay::~ProgressDisplay() { Erase(); }

bool ProgressDisplay::Due() {
  if (!enabled_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < quietPeriod_) return false;
  if (drawn_ && now - lastDraw_ < kRedrawPeriod) return false;
  lastDraw_ = now;
  return true;
}

const std::string* ProgressDisplay::Fit(const std::vector<std::string>& forms, unsigned columns) {
  for (const std::string& form : forms) {
    if (columns == 0 || form.size() < columns) return &form;
  }
  return nullptr;
}

void ProgressDisplay::Draw(const std::vector<std::string>& forms) {
  if (!enabled_) return;
  const std::string* form = Fit(forms, TerminalColumns());
  if (form == nullptr) {
    Erase();
    return;
  }
  // "\033[K" clears what a longer earlier line left.
  const std::string line = "\r" + *form + "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
  lineOnTerminal.store(true);
}

void ProgressDisplay::Erase() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
  lineOnTerminal.store(false);
}

}  // namespace brindlevar
