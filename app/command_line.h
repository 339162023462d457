// Command-line parsing: options in, a RunOptions or a usage error out.
#ifndef BRINDLEVAR_APP_COMMAND_LINE_H
#define BRINDLEVAR_APP_COMMAND_LINE_H

#include <string>

#include "app/run_options.h"

namespace brindlevar {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  RunOptions options;
  std::string error;  // for kUsageError: what was wrong, without the program name
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string HelpText(const char* programName);
std::string VersionText();

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_COMMAND_LINE_H
