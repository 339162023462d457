// Success, or the one line that tells the user what went wrong.
#ifndef BRINDLEVAR_REPORT_OUTCOME_H
#define BRINDLEVAR_REPORT_OUTCOME_H

#include <string>
#include <utility>

namespace brindlevar {

struct Outcome {
  bool ok = true;
  std::string message;
  // The failure is in what the command line asked for (exit status 2), not
  // in the files (exit status 1).
  bool usage = false;
  static Outcome Success() { return {}; }
  static Outcome Failure(std::string text) { return {false, std::move(text), false}; }
  static Outcome UsageFailure(std::string text) { return {false, std::move(text), true}; }
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_REPORT_OUTCOME_H
