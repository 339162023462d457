// The drawing of a single updating progress line on stderr, for any long
// run: when it appears, how often it is redrawn, and which of its forms
// fits the terminal.
#ifndef BRINDLEVAR_STREAM_PROGRESS_LINE_H
#define BRINDLEVAR_STREAM_PROGRESS_LINE_H

#include <chrono>
#include <string>
#include <vector>

namespace brindlevar {

// Shown only when enabled and stderr is a terminal, and only once the run
// has taken longer than about a second (BRINDLEVAR_PROGRESS_DELAY_MS sets
// the delay); redrawn at most ten times a second. A line as wide as the
// terminal would wrap, and every redraw would then leave a row behind, so
// each drawing takes the widest of its forms that fits the terminal's
// width, read again each time (the window may be resized). A signal that
// ends the run erases the line (through the interrupt cleanup).
// Not thread-safe: callers serialise.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(bool enabled);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool enabled() const { return enabled_; }
  // Whether a drawing is due now: the delay has passed, and so has the
  // redraw period since the last drawing (the first is never held back).
  bool Due();
  // Draws the widest of `forms` (widest first, plain ASCII) that fits;
  // erases the line if none does.
  void Draw(const std::vector<std::string>& forms);
  // Erases the line, if one was drawn.
  void Erase();

  // The first of `forms` narrower than `columns` (the last column stays
  // free: a character there leaves some terminals waiting to wrap); null
  // if none is. 0 columns (a terminal that does not tell) takes the first.
  static const std::string* Fit(const std::vector<std::string>& forms, unsigned columns);

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::milliseconds quietPeriod_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_PROGRESS_LINE_H
