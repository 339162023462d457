// The largest weighted error of a kernel, measured from its taps alone: the
// figure every optimal design reports and the check that a design's taps
// do what its exchange claimed.
#ifndef BRINDLEVAR_OPTIMAL_RESPONSE_CHECK_H
#define BRINDLEVAR_OPTIMAL_RESPONSE_CHECK_H

#include <span>

#include "optimal/optimal_design.h"

namespace brindlevar {

// max over bands of weight * |A(f) - gain| for a symmetric kernel: the
// amplitude on a grid of at least 32 points per tap over 0..0.5 (one DCT of
// the taps), every band edge evaluated exactly, and the largest peaks
// between grid points refined to their top and evaluated exactly.
double MeasureWeightedError(std::span<const double> taps, std::span<const DesignBand> bands);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_RESPONSE_CHECK_H
