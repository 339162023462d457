// What a terminal shows of a program's progress line.
#ifndef BRINDLEVAR_TESTS_SUPPORT_TERMINAL_ROWS_H
#define BRINDLEVAR_TESTS_SUPPORT_TERMINAL_ROWS_H

#include <string>
#include <vector>

namespace brindlevar::testing {

// Every row the terminal shows: the text between carriage returns and line
// feeds, with the erase-to-end sequence taken out.
inline std::vector<std::string> TerminalRows(std::string drawn) {
  for (std::size_t at; (at = drawn.find("\033[K")) != std::string::npos;) drawn.erase(at, 3);
  std::vector<std::string> rows(1);
  for (const char c : drawn) {
    if (c == '\r' || c == '\n') {
      rows.emplace_back();
    } else {
      rows.back() += c;
    }
  }
  return rows;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_TERMINAL_ROWS_H
