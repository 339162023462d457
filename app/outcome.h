// Success, or the one line that tells the user what went wrong.
#ifndef BRINDLEVAR_APP_OUTCOME_H
#define BRINDLEVAR_APP_OUTCOME_H

#include <string>
#include <utility>

namespace brindlevar {

struct Outcome {
  bool ok = true;
  std::string message;
  static Outcome Success() { return {}; }
  static Outcome Failure(std::string text) { return {false, std::move(text)}; }
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_OUTCOME_H
