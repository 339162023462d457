// The command line: words in, one command with its options (or help, the
// version, or a usage error) out. Parsing never touches a file.
//
//   brindlevar [run] [-d DIR] [-j N] [--line-flush] [--plot[=FILE]] [--no-progress]
//                    [--window NAME] [--method direct|fft|auto]
//   brindlevar design TYPE --length M (--cutoff F | --band LOW:HIGH) [--rate HZ]
//                    [--window NAME] [-o FILE|-]
//   brindlevar filter (--kernel FILE | TYPE --length M --cutoff/--band ... [--rate HZ]
//                    [--window NAME]) [-i FILE|-] [-o FILE|-] [--align] [--no-count]
//                    [--digits D] [--line-flush] [--lf] [--method direct|fft|auto]
//   brindlevar plot KERNEL... [--rate HZ] [--passband] [--phase] [--group-delay] [--impulse]
//                    [--step] [-o FILE]
//   brindlevar response KERNEL... [--rate HZ] [--points N] [-o FILE|-]
#ifndef BRINDLEVAR_CLI_COMMAND_LINE_H
#define BRINDLEVAR_CLI_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "batch/run_options.h"
#include "commands/command_options.h"

namespace brindlevar {

struct CommandLine {
  enum class Action { kRun, kDesign, kFilter, kPlot, kResponse, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  RunOptions run;
  DesignCommandOptions design;
  FilterCommandOptions filter;
  PlotCommandOptions plot;
  ResponseCommandOptions response;
  // kHelp, kVersion: the text to print; kUsageError: what was wrong, one
  // line without the program name.
  std::string text;
  // Concerns about what was asked that do not stop the command (an odd
  // kernel length), one line each, printed once it has succeeded.
  std::vector<std::string> warnings;
  // kUsageError: the help to point to ("brindlevar filter --help").
  std::string helpCommand = "brindlevar --help";
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string VersionText();

}  // namespace brindlevar

#endif  // BRINDLEVAR_CLI_COMMAND_LINE_H
