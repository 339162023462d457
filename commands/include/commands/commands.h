// The single-file commands: design one kernel, filter one wave, plot the
// responses of kernel files. Each writes one file (or standard output); a
// file is written under a temporary name and renamed into place only when
// it is complete, and no folder lock is taken, so many of these commands may
// write into one folder at once.
#ifndef BRINDLEVAR_COMMANDS_COMMANDS_H
#define BRINDLEVAR_COMMANDS_COMMANDS_H

#include <functional>
#include <string>
#include <vector>

#include "commands/command_options.h"
#include "report/outcome.h"

namespace brindlevar {

// With options.report, `report` receives what the kernel achieves, one
// line per item; `warnings` receives what the user should know about a
// kernel that was written (an equiripple optimum below what double
// precision resolves), one line each.
Outcome RunDesignCommand(const DesignCommandOptions& options, std::string& report,
                         std::vector<std::string>& warnings);

// Designs the kernel of `request` by the batch run's chain in a private
// temporary folder, hands the finished kernel file to `use`, and removes the
// folder with everything in it. A failure of the design is reported for
// `forName` (the command's output, as the user named it), never for a file
// of the private folder, which the user never sees.
Outcome DesignKernelFile(const KernelRequest& request,
                         const std::function<Outcome(const std::string& kernelPath)>& use,
                         const std::string& forName = "the kernel");
// Whether `filter` writes the outputs aligned with its input (the input's
// length, the delay removed): with --align, and by default for an audio
// output (WAV, FLAC, AIFF, Ogg), whose users expect a file as long as the
// one they gave and in step with it; --full keeps the full convolution.
bool AlignsOutput(const FilterCommandOptions& options);
// Concerns that do not stop the filter (samples clipped at an integer
// output's full scale) go into `warnings`, one line each. With
// options.report, `report` receives what the kernel used achieves, as
// `design --report` says it.
Outcome RunFilterCommand(const FilterCommandOptions& options, std::vector<std::string>& warnings,
                         std::string* report = nullptr);
Outcome RunPlotCommand(const PlotCommandOptions& options);
// The response of each kernel file as one CSV table.
Outcome RunResponseCommand(const ResponseCommandOptions& options);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_COMMANDS_H
