// brindlevar: designs FIR filter kernels and applies them to signals stored
// as text. main alone decides what is printed and the exit status.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/filter_application.h"
#include "cli/command_line.h"
#include "commands/commands.h"
#include "files/interrupt_cleanup.h"
#include "report/message_text.h"
#include "textio/file_failure.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitRunError = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
  // Every message is one line: whatever text from outside it quotes (paths,
  // file content, arguments) is escaped here, once.
  std::fprintf(stderr, "brindlevar: %s\n", brindlevar::EscapeForMessage(message).c_str());
  return kExitRunError;
}

int UsageError(const std::string& message, const std::string& helpCommand) {
  std::fprintf(stderr, "brindlevar: %s\nTry '%s' for more information.\n",
               brindlevar::EscapeForMessage(message).c_str(), helpCommand.c_str());
  return kExitUsage;
}

// Concerns that did not stop a command that succeeded; a failed command
// says one thing only: what stopped it.
void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "brindlevar: warning: %s\n",
                 brindlevar::EscapeForMessage(warning).c_str());
  }
}

// Help and version go to standard output; a write that fails (a full disk,
// a closed pipe) is an error like any other.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return Fail(
        brindlevar::FileFailure("standard output", brindlevar::FileOperation::kWrite, errno));
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes its end of a pipe early (| head) must not kill the
  // run before it removes its temporaries and puts back what it replaced:
  // the write fails with EPIPE instead and is reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
  using brindlevar::CommandLine;
  const CommandLine commandLine = brindlevar::ParseCommandLine(argc, argv);
  brindlevar::Outcome outcome;
  switch (commandLine.action) {
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
      return Print(commandLine.text);
    case CommandLine::Action::kUsageError:
      return UsageError(commandLine.text, commandLine.helpCommand);
    case CommandLine::Action::kRun: {
      brindlevar::InstallCleanupSignalHandlers();
      brindlevar::FilterApplication application(commandLine.run);
      outcome = application.Run();
      // A failed run says one thing: what stopped it.
      if (outcome.ok) Warn(application.Warnings());
      break;
    }
    case CommandLine::Action::kDesign: {
      brindlevar::InstallCleanupSignalHandlers();
      std::string report;
      std::vector<std::string> warnings;
      outcome = brindlevar::RunDesignCommand(commandLine.design, report, warnings);
      if (outcome.ok) {
        Warn(warnings);
        std::fputs(report.c_str(), stderr);
      }
      break;
    }
    case CommandLine::Action::kFilter: {
      brindlevar::InstallCleanupSignalHandlers();
      std::vector<std::string> warnings;
      std::string report;
      outcome = brindlevar::RunFilterCommand(commandLine.filter, warnings, &report);
      if (outcome.ok) {
        Warn(warnings);
        std::fputs(report.c_str(), stderr);
      }
      break;
    }
    case CommandLine::Action::kPlot:
      brindlevar::InstallCleanupSignalHandlers();
      outcome = brindlevar::RunPlotCommand(commandLine.plot);
      break;
    case CommandLine::Action::kResponse:
      brindlevar::InstallCleanupSignalHandlers();
      outcome = brindlevar::RunResponseCommand(commandLine.response);
      break;
  }
  if (outcome.ok) {
    Warn(commandLine.warnings);
    return kExitSuccess;
  }
  if (outcome.usage) return UsageError(outcome.message, commandLine.helpCommand);
  return Fail(outcome.message);
}
