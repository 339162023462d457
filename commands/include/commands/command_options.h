// What each single-file command is asked to do, as the command line fills
// it in: every value already checked.
#ifndef BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H
#define BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "stream/convolution_method.h"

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
