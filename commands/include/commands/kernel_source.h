// A kernel request turned into coefficients in memory, by whichever method
// and precision it asks for: what `design` writes and `filter TYPE` uses.
#ifndef BRINDLEVAR_COMMANDS_KERNEL_SOURCE_H
#define BRINDLEVAR_COMMANDS_KERNEL_SOURCE_H

#include <cstddef>
#include <string>
#include <vector>

#include "commands/kernel_words.h"
#include "report/outcome.h"

namespace brindlevar {

// The M+1 coefficients of `request` into kernel:
//   window, classic precision: the batch run's chain (DesignKernelFile),
//     read back from its file, so each value is the file's six-digit one;
//   window, full precision: the windowed sinc in double precision;
//   equiripple, least squares with a length: that length for the bands of
//     --transition, weighted by the allowed deviations when given;
//   no length: the shortest kernel that meets the requirements.
// report, when given, receives what the kernel achieves (DesignReportText).
// A failure of the design is reported for `forName` (the command's output
// as the user named it). Requirements that no kernel within the length
// limit meets are a usage failure that says what length they would need.
// warnings, when given, receives one line for an equiripple kernel of a
// given length whose optimum lies below what double precision resolves.
Outcome DesignKernelInMemory(const KernelRequest& request, std::vector<double>& kernel,
                             std::string* report = nullptr,
                             const std::string& forName = "the kernel",
                             std::vector<std::string>* warnings = nullptr);

// What the defaults of a kernel without a length came to, in one line
// ("no --length: designed for the default attenuation 80 dB, ..."); ""
// when every requirement was given. taps: the kernel's.
std::string DefaultRequirementsNote(const KernelRequest& request, std::size_t taps);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_KERNEL_SOURCE_H
