// Sums of cosines on an even grid, by FFTW's DCT-I: the exchange's dense
// look at its polynomial and the check of a kernel's response both need
// thousands of values of a long cosine series, where one Clenshaw
// recurrence per point would cost the length times the grid.
#ifndef BRINDLEVAR_OPTIMAL_COSINE_TRANSFORM_H
#define BRINDLEVAR_OPTIMAL_COSINE_TRANSFORM_H

#include <cstddef>
#include <span>
#include <vector>

namespace brindlevar {

// y[j] = sum over m of b[m] cos(pi m j / intervals), j = 0..intervals
// (intervals >= 1, b.size() <= intervals + 1; missing terms count as 0).
std::vector<double> CosineSums(std::span<const double> b, std::size_t intervals);

}  // namespace brindlevar

#endif  // BRINDLEVAR_OPTIMAL_COSINE_TRANSFORM_H
