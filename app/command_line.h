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
//   brindlevar plot KERNEL... [--rate HZ] [-o FILE]
#ifndef BRINDLEVAR_APP_COMMAND_LINE_H
#define BRINDLEVAR_APP_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "design/kernel_designer.h"

namespace brindlevar {

// A kernel described on the command line: what `design` writes and what
// `filter` designs on the spot. Cutoffs are in cycles per sample (converted
// from Hz when --rate was given) and already checked: 0 < cutoff < 0.5, and
// for the band types cutoff < upperCutoff.
struct KernelRequest {
  KernelShape shape;
  std::uint32_t length = 0;  // M: the kernel has M+1 coefficients
};

struct DesignCommandOptions {
  KernelRequest kernel;
  std::string output = "-";  // "-": standard output
};

struct FilterCommandOptions {
  std::string kernelFile;  // empty: design `kernel` on the spot
  KernelRequest kernel;
  std::string input = "-";    // "-": standard input
  std::string output = "-";   // "-": standard output
  bool align = false;         // drop the filter's delay: y[n + M/2] for n = 0..N
  bool noCount = false;       // no count line in the input, none in the output
  int digits = 6;             // significant digits of every value written
  bool lineFlush = false;     // every line handed to the system at once
  bool lineFeedOnly = false;  // LF line ends instead of CR LF
  ConvolutionMethod method = ConvolutionMethod::kAuto;
};

struct PlotCommandOptions {
  std::vector<std::string> kernelFiles;
  double sampleRate = 0.0;  // Hz; 0: frequencies in cycles per sample
  std::string output = "responses.svg";
};

struct CommandLine {
  enum class Action { kRun, kDesign, kFilter, kPlot, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  RunOptions run;
  DesignCommandOptions design;
  FilterCommandOptions filter;
  PlotCommandOptions plot;
  // kHelp, kVersion: the text to print; kUsageError: what was wrong, one
  // line without the program name.
  std::string text;
  // kUsageError: the help to point to ("brindlevar filter --help").
  std::string helpCommand = "brindlevar --help";
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string VersionText();

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_COMMAND_LINE_H
