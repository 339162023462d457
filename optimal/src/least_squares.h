// The least-squares design without its measurement, for the equiripple
// design's start, which measures the taps on its own grid anyway.
#ifndef BRINDLEVAR_OPTIMAL_LEAST_SQUARES_H
#define BRINDLEVAR_OPTIMAL_LEAST_SQUARES_H

#include <cstddef>
#include <span>

#include "optimal/optimal_design.h"

namespace brindlevar {

// DesignLeastSquares with largestWeightedError left at 0.
OptimalDesign SolveLeastSquares(std::size_t count, std::span<const DesignBand> bands);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_LEAST_SQUARES_H
