// brindlevar: designs five FIR kernels and filters a wave with each.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/filter_application.h"
#include "app/staged_files.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitRunError = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using brindlevar::CommandLine;
  // An argument list may be empty, which leaves argv[0] null; the help and usage texts then fall
  // back to a fixed name.
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "brindlevar";
  const CommandLine commandLine = brindlevar::ParseCommandLine(argc, argv);
  switch (commandLine.action) {
    case CommandLine::Action::kHelp:
      std::fputs(brindlevar::HelpText(programName).c_str(), stdout);
      // Standard output is buffered, so a failed write can surface as late as this flush: help
      // sent to a full disk ends with status 1 instead of 0.
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitRunError;
    case CommandLine::Action::kVersion:
      std::fputs(brindlevar::VersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitRunError;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "brindlevar: %s\nTry '%s --help' for more information.\n",
                   commandLine.error.c_str(), programName);
      return kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }

  // Comes before the run, so that what the run leaves behind while it works is already covered
  // when a signal arrives.
  brindlevar::InstallCleanupSignalHandlers();
  brindlevar::FilterApplication application(commandLine.options);
  const brindlevar::Outcome outcome = application.Run();
  if (!outcome.ok) {
    std::fprintf(stderr, "brindlevar: %s\n", outcome.message.c_str());
    return kExitRunError;
  }
  return kExitSuccess;
}
