// The formats a kernel file is written and read in, beside the tool's own
// text (one coefficient per line), so that a kernel goes straight into
// NumPy, a spreadsheet or an audio editor and back.
#ifndef BRINDLEVAR_COMMANDS_KERNEL_FORMAT_H
#define BRINDLEVAR_COMMANDS_KERNEL_FORMAT_H

#include <string>
#include <vector>

#include "report/outcome.h"
#include "signalio/signal_format.h"

namespace brindlevar {

// The format `design` writes the kernel named `output` in ("-": standard
// output): `outFormat` when given (a format name), else the format its
// extension names, else text for a name without an extension or with one
// of kTextKernelExtensions. Any other extension is a usage failure, as is
// a format that would change the taps: FLAC (integers) and Ogg (lossy).
// Taps are written as 64-bit floats wherever the format can hold them.
Outcome ChooseKernelFormat(const std::string& output, const std::string& outFormat,
                           SignalFormat& format);

// Extensions of text kernels that name no signal format.
inline constexpr const char* kTextKernelExtensions[] = {"ker", "kernel"};

// The kernel formats, for help and messages ("text, csv, npy, ...").
std::string KernelFormatList(const char* separator);

// The sample type a kernel is written with in `format`.
SampleType KernelSampleType(SignalFormat format);

// Reads the coefficients h[0..M] of the kernel file at `path`: a signal
// format by its extension, one column (channel) of at least one and at most
// kMaxKernelLength + 1 values; text (the kernel file as it always was) for
// any other name.
Outcome ReadKernel(const std::string& path, std::vector<double>& kernel);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_KERNEL_FORMAT_H
