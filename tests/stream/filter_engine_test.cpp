// The filter engine's direct method with samples near the largest double:
// a running sum that passes it is no overflow unless the value itself does,
// whatever the size of the blocks the samples come in, and a real overflow
// is reported at the input line it belongs to, or at the end for the tail.
#include "stream/filter_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

// A signal known in advance to be no longer than the kernel is kept whole
// and only its wanted outputs summed at the end: the values and input lines
// are the direct method's, however the end is taken in pieces.
TEST(FilterEngineTest, ShortSignalGivesTheDirectOutputsThatAreWanted) {
  struct Case {
    const char* name;
    std::uint32_t length;  // M
    std::size_t samples;
    std::uint64_t first, end;  // the wanted outputs
    std::size_t most;          // per Finish call
  };
  const Case cases[] = {
      {"one sample, every output", 40, 1, 0, 41, 1000},
      {"one sample, aligned", 40, 1, 20, 22, 3},
      {"as long as the kernel, in small pieces", 40, 41, 0, 81, 7},
      {"aligned, in pieces of one", 300, 120, 150, 271, 1},
      {"a range in the tail", 300, 120, 390, 420, 8},
      {"no sample", 10, 0, 0, 0, 5},
  };
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> kernel(std::size_t{c.length} + 1);
    for (double& h : kernel) h = value(rng);
    SampleBlock input;
    for (std::size_t i = 0; i < c.samples; ++i) {
      input.samples.push_back(value(rng));
      input.lines.push_back(i + 2);
    }
    // Every output of the direct method, in one go.
    FilterEngine direct;
    ASSERT_TRUE(direct.Reset(ConvolutionMethod::kDirect, kernel, "k.txt").ok);
    FilteredValues all;
    direct.Process(input, all);
    FilteredValues tail;
    direct.Finish(tail);
    all.values.insert(all.values.end(), tail.values.begin(), tail.values.end());
    all.lines.insert(all.lines.end(), tail.lines.begin(), tail.lines.end());

    FilterEngine whole;
    const KnownSignal known{c.samples, c.first, c.end, false};
    ASSERT_TRUE(whole.Reset(ConvolutionMethod::kDirect, kernel, "k.txt", known).ok);
    ASSERT_TRUE(whole.UsesShortSignal());
    FilteredValues out;
    whole.Process(input, out);
    EXPECT_TRUE(out.values.empty()) << "outputs come at the end";
    FilteredValues got;
    for (;;) {
      whole.Finish(out, c.most);
      if (out.values.empty()) break;
      EXPECT_LE(out.values.size(), c.most);
      got.values.insert(got.values.end(), out.values.begin(), out.values.end());
      got.lines.insert(got.lines.end(), out.lines.begin(), out.lines.end());
    }
    const std::uint64_t end = std::min<std::uint64_t>(c.end, all.values.size());
    const auto from = static_cast<std::ptrdiff_t>(std::min(c.first, end));
    EXPECT_EQ(got.values, std::vector<double>(all.values.begin() + from,
                                              all.values.begin() + static_cast<long>(end)));
    EXPECT_EQ(got.lines, std::vector<std::uint64_t>(all.lines.begin() + from,
                                                    all.lines.begin() + static_cast<long>(end)));
  }
}

// The whole-signal path is taken for a signal no longer than the kernel,
// and in place of the FFT only when the tool chose the FFT and the sums are
// cheap; a longer signal or an FFT the user asked for keeps its path.
TEST(FilterEngineTest, ShortSignalPathIsTakenOnlyWhereItIsCheaper) {
  constexpr std::uint32_t kLong = FilterEngine::kAutoDirectMaxLength + 1000;
  struct Case {
    const char* name;
    ConvolutionMethod method;
    std::uint32_t length;
    KnownSignal signal;
    bool whole;
  };
  const Case cases[] = {
      {"direct, one sample", ConvolutionMethod::kDirect, 100, {1, 0, 101, false}, true},
      {"direct, as long as the kernel",
       ConvolutionMethod::kDirect,
       100,
       {101, 0, 201, false},
       true},
      {"direct, one sample longer", ConvolutionMethod::kDirect, 100, {102, 0, 202, false}, false},
      {"auto, short kernel", ConvolutionMethod::kAuto, 100, {10, 0, 110, true}, true},
      {"auto chose the FFT, cheap sums",
       ConvolutionMethod::kAuto,
       kLong,
       {1, 0, kLong + 1, true},
       true},
      {"the tool chose the FFT, cheap sums",
       ConvolutionMethod::kFft,
       kLong,
       {1, 0, kLong + 1, true},
       true},
      {"the user asked for the FFT",
       ConvolutionMethod::kFft,
       kLong,
       {1, 0, kLong + 1, false},
       false},
      {"auto chose the FFT, dear sums",
       ConvolutionMethod::kAuto,
       100000,
       {5000, 0, 105000, true},
       false},
      {"auto chose the FFT, few wanted outputs",
       ConvolutionMethod::kAuto,
       100000,
       {5000, 50000, 55001, true},
       false},
      {"auto chose the FFT, fewer wanted outputs",
       ConvolutionMethod::kAuto,
       100000,
       {500, 50000, 50501, true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilterEngine::UsesShortSignal(c.method, c.length, c.signal), c.whole);
  }
}

}  // namespace
}  // namespace brindlevar
