// The checks both designs make on their arguments before any arithmetic.
#ifndef BRINDLEVAR_OPTIMAL_BAND_CHECK_H
#define BRINDLEVAR_OPTIMAL_BAND_CHECK_H

#include <cstddef>
#include <span>
#include <string>

#include "optimal/optimal_design.h"

namespace brindlevar {

// Empty when `count` taps can be designed for `bands`, else one line saying
// what is wrong, with the value that was given.
std::string CheckOptimalDesign(std::size_t count, std::span<const DesignBand> bands);

// "0.25" for a number in a message.
std::string NumberText(double value);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_BAND_CHECK_H
