// The tool with its standard error on a pseudo-terminal, and what the
// terminal shows of what it drew there (its progress line).
#ifndef BRINDLEVAR_TESTS_SUPPORT_TERMINAL_H
#define BRINDLEVAR_TESTS_SUPPORT_TERMINAL_H

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace brindlevar::testing {

// Runs the tool in workingDir with its stderr on a pseudo-terminal of
// `columns` columns (0: one that does not tell its width) and the progress
// line's delay set to delayMs; returns what it drew there, with
// "<exit status>" appended when it did not succeed.
inline std::string RunOnTerminal(const std::filesystem::path& workingDir,
                                 const std::vector<std::string>& args, const char* delayMs,
                                 unsigned short columns = 0) {
  struct winsize size {};
  size.ws_row = columns == 0 ? 0 : 24;
  size.ws_col = columns;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, columns == 0 ? nullptr : &size) != 0) {
    return "<no pty>";
  }
  ToolProcess process(
      workingDir, args,
      ChildSetup().WithStderr(slave).WithEnvironment("BRINDLEVAR_PROGRESS_DELAY_MS", delayMs));
  close(slave);
  std::string drawn;
  char buffer[4096];
  // Ends with EIO once the child has closed the terminal.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
    drawn.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  if (process.Wait().tool.exitStatus != 0) drawn += "<exit status>";
  return drawn;
}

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

#endif  // BRINDLEVAR_TESTS_SUPPORT_TERMINAL_H
