// A kernel written into a prepared output, in any kernel format: what
// `design -o` writes and `filter --save-kernel` keeps.
#ifndef BRINDLEVAR_COMMANDS_KERNEL_WRITING_H
#define BRINDLEVAR_COMMANDS_KERNEL_WRITING_H

#include <vector>

#include "commands/single_output.h"
#include "report/outcome.h"
#include "signalio/signal_format.h"

namespace brindlevar {

struct KernelWriting {
  SignalFormat format = SignalFormat::kText;
  int digits = 6;             // text and CSV: significant digits of every coefficient
  bool lineFeedOnly = false;  // text and CSV: LF line ends instead of CR LF
  double rate = 0.0;          // Hz, for the formats that carry one; 0: none
};

// An audio file says its sampling rate: a usage failure for an audio
// format without one, before anything is designed or written.
Outcome CheckKernelRate(const KernelWriting& how);

// Writes `kernel` into `output` (after its Prepare); Commit names it.
Outcome WriteKernel(const KernelWriting& how, SingleOutput& output,
                    const std::vector<double>& kernel);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_KERNEL_WRITING_H
