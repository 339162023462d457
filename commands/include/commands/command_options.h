// What each single-file command is asked to do, as the command line fills
// it in: every value already checked.
#ifndef BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H
#define BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/kernel_words.h"
#include "design/kernel_designer.h"
#include "stream/convolution_method.h"

namespace brindlevar {

struct DesignCommandOptions {
  KernelRequest kernel;
  std::string output = "-";  // "-": standard output
};

struct FilterCommandOptions {
  std::string kernelFile;  // empty: design `kernel` on the spot
  KernelRequest kernel;
  // Set instead of `kernel` when a frequency is in Hz by its unit and no
  // --rate was given: the kernel is checked with the input's own rate.
  std::optional<KernelWords> kernelAwaitingRate;
  std::string input = "-";    // "-": standard input
  std::string output = "-";   // "-": standard output
  bool align = false;         // drop the filter's delay: y[n + M/2] for n = 0..N
  bool noCount = false;       // no count line in the input, none in the output
  int digits = 6;             // significant digits of every value written
  bool lineFlush = false;     // every line handed to the system at once
  bool lineFeedOnly = false;  // LF line ends instead of CR LF
  bool progress = true;       // progress line on stderr when it is a terminal and the run is long
  ConvolutionMethod method = ConvolutionMethod::kAuto;
};

struct PlotCommandOptions {
  std::vector<std::string> kernelFiles;
  double sampleRate = 0.0;  // Hz; 0: frequencies in cycles per sample
  std::string output = "responses.svg";
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H
