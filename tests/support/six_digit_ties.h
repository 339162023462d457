// The doubles that lie exactly halfway between two six-digit results, for
// the formatter's tests and its differential runner.
#ifndef BRINDLEVAR_TESTS_SUPPORT_SIX_DIGIT_TIES_H
#define BRINDLEVAR_TESTS_SUPPORT_SIX_DIGIT_TIES_H

#include <cmath>
#include <cstdint>

namespace brindlevar::testing {

// Calls visit(value) for the positive doubles (10N + 5) * 10^(k-6) with
// 10^5 <= N < 10^6. Below 10^6 such a value is an odd integer over
// 2^(6-k) * 5^(6-k), a double only where 5^(6-k) divides 10N + 5 (so
// k >= -4); from 10^6 on it is the odd integer (10N + 5) * 5^(k-6) times
// 2^(k-6), a double while that integer fits in 53 bits. Below 10^6 every
// N is taken (about 1.1 million ties); above, N steps by integerStride,
// the first and last N always included (1: all of the 12 million or so).
template <typename Visit>
void ForEachSixDigitTie(std::uint64_t integerStride, Visit visit) {
  for (int k = -4; k <= 22; ++k) {
    std::uint64_t power = 1;  // 5^|k-6|
    for (int i = 0; i < (k < 6 ? 6 - k : k - 6); ++i) power *= 5;
    const std::uint64_t stride = k < 6 ? 1 : integerStride;
    for (std::uint64_t n = 100000; n < 1000000; n += n + stride < 1000000 ? stride : 1) {
      const std::uint64_t tie = 10 * n + 5;
      std::uint64_t odd = 0;
      if (k < 6) {
        if (tie % power != 0) continue;
        odd = tie / power;
      } else {
        if (tie > (std::uint64_t{1} << 53) / power) break;
        odd = tie * power;
      }
      visit(std::ldexp(static_cast<double>(odd), k - 6));
    }
  }
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_SIX_DIGIT_TIES_H
