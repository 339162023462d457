// Reading a kernel file into memory: the batch run's kernels, `filter
// --kernel`, and a kernel designed on the spot.
#ifndef BRINDLEVAR_STREAM_KERNEL_FILE_H
#define BRINDLEVAR_STREAM_KERNEL_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/known_file.h"
#include "report/outcome.h"

namespace brindlevar {

// Reads the coefficients h[0..M] of `file` into kernel.
// count: exactly this many coefficients (the batch run's M+1, from its
// parameter file; whatever follows them is not read); empty: every value to
// the end of the file, at least one and at most kMaxKernelLength + 1.
// what: the value in messages ("LowPass coefficient").
Outcome ReadKernelFile(const KnownFile& file, const std::string& what,
                       std::optional<std::uint64_t> count, std::vector<double>& kernel);

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_KERNEL_FILE_H
