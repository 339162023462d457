// The value an output of the direct convolution has when its running sum
// passes the largest double on the way but the output itself fits.
#ifndef BRINDLEVAR_CONVOLUTION_RESCALED_SUM_H
#define BRINDLEVAR_CONVOLUTION_RESCALED_SUM_H

#include <cstddef>

namespace brindlevar {

// An output summed from 0.0 over window[i]·kernel[M - i], i = 0 .. M (window
// holds x[n-M .. n], oldest first), that came out as `fast`: inf or nan.
// With every operand finite that means a product or a running sum passed
// the largest double. The sum is done again in the same order on the
// products times 2^-shift, and the result times 2^shift.
//
// Why that gives the value the fast sum would have had with an exponent
// range unbounded above (the ideal sum): write every ideal product and
// running sum as v; the scaled run holds v·2^-shift exactly as long as no
// value is out of range.
// - Above: with top the largest ilogb(h) + ilogb(x) of the output, each
//   product is below 2^(top+2) and, with M+1 <= 2^20 terms and at most
//   2^20 roundings of relative size 2^-53, each running sum is below
//   2^(top+22)·(1 + 2^-32). shift = top - 1000 keeps them below 2^1023.
// - A sum of two scaled values that falls below 2^-1022 is exact (both are
//   multiples of 2^-1074), and so is the ideal sum 2^shift times larger, so
//   sums never lose bits there, and scaling commutes with every rounding.
// - A product that fits (|h·x| <= DBL_MAX) is taken as the fast path took
//   it, h·x rounded once, then scaled. One that overflows has a factor of at
//   least 2^511, so that factor times 2^-shift (shift <= 1046) is still a
//   normal double, and the one rounding of the product is the ideal one.
// - The only loss: a product p with |p|·2^-shift below 2^-1022 keeps only
//   its bits down to 2^(shift-1074). Such a product is below 2^-2022 times
//   the largest product of the output, and what it loses is below 2^-2074
//   times that; it can change the result only when a rounding of the sum
//   hangs on those bits, that is when the output's products span more than
//   about 2000 binades and cancel down to their smallest ones.
// Scaling back is exact, or inf when the ideal sum is beyond the largest
// double: then the output truly overflows and is reported as such. A
// non-finite sample or coefficient keeps `fast` as it is: its inf or nan is
// the answer, not an overflow.
double RescaledSum(const double* window, const double* kernel, std::size_t taps, double fast);

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_RESCALED_SUM_H
