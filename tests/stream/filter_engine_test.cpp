// The filter engine's direct method with samples near the largest double:
// a running sum that passes it is no overflow unless the value itself does,
// whatever the size of the blocks the samples come in, and a real overflow
// is reported at the input line it belongs to, or at the end for the tail.
#include "stream/filter_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlevar {
namespace {

constexpr double kBig = 0x1.8p1023;  // 1.35e308: two of them overflow

struct FilterRun {
  std::vector<double> values;  // every output, the tail included
  Outcome outcome;             // of the first failing check, or success
};

// Filters samples given on input lines 2, 3, ... in blocks of `block`,
// checking every batch of outputs as the tool does.
FilterRun Filter(const std::vector<double>& kernel, const std::vector<double>& samples,
                 std::size_t block) {
  FilterEngine engine;
  FilterRun run;
  run.outcome = engine.Reset(ConvolutionMethod::kDirect, kernel, "k.txt");
  FilteredValues out;
  const auto keep = [&run, &out] {
    run.values.insert(run.values.end(), out.values.begin(), out.values.end());
    if (run.outcome.ok) run.outcome = CheckFinite(out, "y.txt", "x.txt");
  };
  for (std::size_t at = 0; at < samples.size(); at += block) {
    SampleBlock input;
    for (std::size_t i = at; i < std::min(samples.size(), at + block); ++i) {
      input.samples.push_back(samples[i]);
      input.lines.push_back(i + 2);
    }
    engine.Process(input, out);
    keep();
  }
  engine.Finish(out);
  keep();
  return run;
}

TEST(FilterEngineTest, DirectSumOverflowsOnlyWhereTheValueDoes) {
  std::vector<double> tapering(300, kBig);
  tapering[298] = 0.5 * kBig;
  tapering[299] = 0.25 * kBig;
  struct Case {
    const char* name;
    std::vector<double> kernel;
    std::vector<double> samples;
    const char* failure;  // "" when every value fits
  };
  const Case cases[] = {
      // B + 0.75·B passes the largest double, - B brings the sum back;
      // smaller last samples keep every value below it, the tail's too,
      // though the last two values' sums still pass it on the way.
      {"running sums pass the largest double", {-1.0, 0.75, 1.0}, tapering, ""},
      // The first tail value is B + 0.75·B.
      {"the tail overflows",
       {-1.0, 0.75, 1.0},
       std::vector<double>(300, kBig),
       "y.txt: the filtered value at the end of x.txt overflows (beyond the largest double); "
       "scale the input down"},
      {"the second value overflows",
       {1.0, 1.0},
       std::vector<double>(300, kBig),
       "y.txt: the filtered value at x.txt line 3 overflows (beyond the largest double); "
       "scale the input down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact in long double: each product and sum of these values is.
    std::vector<double> want(c.samples.size() + c.kernel.size() - 1);
    for (std::size_t n = 0; n < want.size(); ++n) {
      long double sum = 0.0L;
      for (std::size_t k = c.kernel.size(); k-- > 0;) {
        if (k <= n && n - k < c.samples.size()) {
          sum += static_cast<long double>(c.kernel[k]) * c.samples[n - k];
        }
      }
      want[n] = static_cast<double>(sum);
    }
    // One sample at a time (--line-flush) and in blocks that take the
    // vector path.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      const FilterRun run = Filter(c.kernel, c.samples, block);
      EXPECT_EQ(run.values, want);
      EXPECT_EQ(run.outcome.ok, std::string(c.failure).empty());
      EXPECT_EQ(run.outcome.message, c.failure);
    }
  }
}

}  // namespace
}  // namespace brindlevar
