// Windowed-sinc kernels computed in double precision in memory: π to full
// precision in the sinc and in every window (Blackman too), no value rounded
// to text on the way, so that a kernel written with 17 digits reads back to
// the very doubles designed here.
//
// The kernel is the ideal response of the type's pass bands (a sum of sinc
// differences) sampled symmetrically about M/2, times the window, scaled to
// unit gain at one frequency: 0 when the first pass band starts at 0, 0.5
// for a high-pass, otherwise the centre of the pass band. That is how
// filter-design packages (scipy.signal.firwin) build and scale their
// windowed-sinc kernels, so the two agree to rounding.
#ifndef BRINDLEVAR_DESIGN_FULL_PRECISION_SINC_H
#define BRINDLEVAR_DESIGN_FULL_PRECISION_SINC_H

#include <cstdint>
#include <string>
#include <vector>

#include "design/kernel_designer.h"

namespace brindlevar {

struct FullPrecisionKernel {
  std::vector<double> taps;  // M+1 coefficients, symmetric about M/2
  std::string error;         // empty on success, else what is wrong, for a one-line message
  bool ok() const { return error.empty(); }
};

// The kernel `shape` asks for with M+1 coefficients (1 <= M).
// Cutoffs are in cycles per sample, 0 < cutoff (< upperCutoff) < 0.5; the
// window must be valid (IsValidWindow). A type that passes 0.5 (high-pass,
// band-stop) needs an even M: with an odd M every symmetric kernel is zero
// there.
FullPrecisionKernel DesignFullPrecisionSinc(const KernelShape& shape, std::uint32_t m);

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_FULL_PRECISION_SINC_H
