// What both designs refuse, with the words that say why, and the edge cases
// they must accept; and the error measure they both report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "optimal/optimal_design.h"

namespace brindlevar {
namespace {

using Designer = OptimalDesign (*)(std::size_t, std::span<const DesignBand>);

// DesignEquiripple also takes an iteration limit and an error limit with defaults. Default
// arguments are not part of a function's type, so its address would not convert to Designer; this
// call fills them in.
OptimalDesign Equiripple(std::size_t count, std::span<const DesignBand> bands) {
  return DesignEquiripple(count, bands);
}

// Built on the first call and kept until the program ends, so the loops may bind to its elements
// by reference.
const std::vector<std::pair<const char*, Designer>>& Designers() {
  static const std::vector<std::pair<const char*, Designer>> designers = {
      {"equiripple", &Equiripple}, {"least squares", &DesignLeastSquares}};
  return designers;
}

// Every ordered comparison with NaN is false, so a check written as lower >= upper would let it
// pass. The NaN rows below catch that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(OptimalBands, BadArgumentsFailWithTheirReason) {
  struct Case {
    std::size_t count;
    std::vector<DesignBand> bands;
    std::string message;
  };
  // Messages are compared whole, so the order of the checks matters too: 2 and 8192 are even and
  // their band asks for gain 1 at 0.5, yet the range message must win over the even-count one.
  // That last rule holds because an even symmetric kernel sums cosines of odd multiples of pi f,
  // all zero at f = 0.5.
  const std::vector<Case> cases = {
      {2, {{0.0, 0.5, 1.0, 1.0}}, "tap count 2 out of range 3..8191"},
      {kMaxOptimalTaps + 1, {{0.0, 0.5, 1.0, 1.0}}, "tap count 8192 out of range 3..8191"},
      {11, {}, "no bands given"},
      {11, {{-0.1, 0.2, 1.0, 1.0}}, "band -0.1..0.2: edges must satisfy 0 <= lower < upper <= 0.5"},
      {11, {{0.1, 0.6, 1.0, 1.0}}, "band 0.1..0.6: edges must satisfy 0 <= lower < upper <= 0.5"},
      {11, {{0.2, 0.2, 1.0, 1.0}}, "band 0.2..0.2: edges must satisfy 0 <= lower < upper <= 0.5"},
      {11, {{kNaN, 0.2, 1.0, 1.0}}, "band nan..0.2: edges must satisfy 0 <= lower < upper <= 0.5"},
      {11, {{0.0, 0.2, kInf, 1.0}}, "band 0..0.2: gain inf is not finite"},
      {11, {{0.0, 0.2, 1.0, 0.0}}, "band 0..0.2: weight 0 must be finite and > 0"},
      {11, {{0.0, 0.2, 1.0, -2.0}}, "band 0..0.2: weight -2 must be finite and > 0"},
      {11, {{0.0, 0.2, 1.0, kNaN}}, "band 0..0.2: weight nan must be finite and > 0"},
      {11,
       {{0.0, 0.3, 1.0, 1.0}, {0.25, 0.5, 0.0, 1.0}},
       "band 0..0.3 and band 0.25..0.5 overlap or are not in ascending order"},
      {11,
       {{0.3, 0.5, 0.0, 1.0}, {0.0, 0.2, 1.0, 1.0}},
       "band 0.3..0.5 and band 0..0.2 overlap or are not in ascending order"},
      {10,
       {{0.0, 0.2, 0.0, 1.0}, {0.3, 0.5, 1.0, 1.0}},
       "an even tap count (10) has a zero at 0.5, so band 0.3..0.5 cannot have gain 1"},
  };
  for (const auto& [name, design] : Designers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.message);
      const OptimalDesign result = design(c.count, c.bands);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, c.message);
      // A refused design must leave no taps that a caller who skips ok could use.
      EXPECT_TRUE(result.taps.empty());
    }
  }
}

TEST(OptimalBands, EdgeCasesAreDesigned) {
  struct Case {
    const char* name;
    std::size_t count;
    std::vector<DesignBand> bands;
  };
  // The accepted side of the rules above: 3 is the lowest count, and an even count is fine if the
  // band at 0.5 has gain 0 or if no band reaches 0.5. With weight 1 and gains of 0 and 1, a kernel
  // of zeros scores exactly 1.0, the bound tested below.
  const std::vector<Case> cases = {
      {"fewest taps", 3, {{0.0, 0.1, 1.0, 1.0}, {0.4, 0.5, 0.0, 1.0}}},
      {"even count, gain 0 at 0.5", 4, {{0.0, 0.1, 1.0, 1.0}, {0.4, 0.5, 0.0, 1.0}}},
      {"even count, band short of 0.5", 10, {{0.0, 0.1, 0.0, 1.0}, {0.2, 0.45, 1.0, 1.0}}},
      {"odd high-pass to 0.5", 11, {{0.0, 0.1, 0.0, 1.0}, {0.2, 0.5, 1.0, 1.0}}},
  };
  for (const auto& [name, design] : Designers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      const OptimalDesign result = design(c.count, c.bands);
      // ASSERT leaves the whole test at the first refused design, so later rows do not run.
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(result.taps.size(), c.count);
      EXPECT_TRUE(result.error.empty());
      // Any design of these loose bands does better than no filter.
      EXPECT_LT(result.largestWeightedError, 1.0);
    }
  }
}

// Kernels whose amplitude is known in closed form.
TEST(OptimalBands, LargestWeightedErrorOfKnownKernels) {
  struct Case {
    const char* name;
    std::vector<double> taps;
    std::vector<DesignBand> bands;
    double expected;
  };
  // In the last row the first band contributes 1 - cos(0.1 pi), about 0.049, and the second 3
  // cos(0.4 pi), about 0.927, at its lower edge.
  const std::vector<Case> cases = {
      // A(f) = 0.5 + 0.5 cos(2 pi f): 2 * 0.5 |cos| peaks at both ends.
      {"odd, whole band", {0.25, 0.5, 0.25}, {{0.0, 0.5, 0.5, 2.0}}, 1.0},
      // A(f) = cos(pi f): the error 1 - cos(pi f) is largest at the band's top.
      {"even, band edge", {0.5, 0.5}, {{0.0, 0.25, 1.0, 1.0}}, 1.0 - std::cos(std::acos(-1.0) / 4)},
      // The largest of two bands, each with its own weight.
      {"two bands",
       {0.5, 0.5},
       {{0.0, 0.1, 1.0, 1.0}, {0.4, 0.5, 0.0, 3.0}},
       3.0 * std::cos(0.4 * std::acos(-1.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each expected peak lies on a band edge, so the edges themselves must be evaluated to come
    // this close.
    EXPECT_NEAR(LargestWeightedError(c.taps, c.bands), c.expected, 1e-15);
  }
}

}  // namespace
}  // namespace brindlevar
