#include "convolution/stream_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convolution/short_signal_convolver.h"

namespace brindlevar {
namespace {

using Values = std::vector<double>;

// Each of Process's block paths; one the processor lacks runs the widest
// narrower one, so on any machine every path it has is covered.
constexpr std::pair<detail::BlockVectors, const char*> kBlockPaths[] = {
    {detail::BlockVectors::kAvx512, "AVX-512 blocks where available"},
    {detail::BlockVectors::kAvx, "AVX blocks where available"},
    {detail::BlockVectors::kSse2, "SSE2 blocks"},
};

struct Output {
  Values pops;
  Values tail;
};

Output PushPop(StreamConvolver& convolver, const Values& kernel, const Values& samples) {
  Output run;
  for (double sample : samples) {
    EXPECT_TRUE(convolver.PushSample(sample, kernel.data()));
    run.pops.push_back(convolver.PopSample());
  }
  std::span<const double> tail = convolver.TailStart();
  run.tail.assign(tail.begin(), tail.end());
  return run;
}

Output ProcessAll(StreamConvolver& convolver, const Values& kernel, const Values& samples) {
  Output run;
  run.pops.resize(samples.size());
  convolver.Process(samples.data(), samples.size(), kernel.data(), run.pops.data());
  std::span<const double> tail = convolver.TailStart();
  run.tail.assign(tail.begin(), tail.end());
  return run;
}

// The whole signal kept by ShortSignalConvolver, appended in two pieces,
// every output summed, in pieces of uneven length.
Values SumWhole(const Values& kernel, const Values& samples) {
  ShortSignalConvolver whole;
  EXPECT_TRUE(
      whole.Reset(static_cast<std::uint32_t>(kernel.size() - 1), kernel.data(), samples.size()));
  const std::size_t half = samples.size() / 2;
  whole.Append(samples.data(), half);
  whole.Append(samples.data() + half, samples.size() - half);
  Values out(samples.empty() ? 0 : samples.size() + kernel.size() - 1);
  for (std::size_t at = 0, piece = 1; at < out.size(); at += piece, piece = piece * 3 % 61 + 1) {
    whole.Sum(at, std::min(piece, out.size() - at), out.data() + at);
  }
  return out;
}

// The full linear convolution, one output at a time: y[n] sums h[k]·x[n-k]
// from 0.0, k from high to low, over the k whose sample exists.
Values DirectConvolution(const Values& samples, const Values& kernel) {
  const std::size_t m = kernel.size() - 1;
  Values out(samples.size() + m);
  for (std::size_t n = 0; n < out.size(); ++n) {
    const std::size_t kHigh = std::min(m, n);
    const std::size_t kLow = n >= samples.size() ? n - samples.size() + 1 : 0;
    double sum = 0.0;
    for (std::size_t k = kHigh + 1; k-- > kLow;) sum += kernel[k] * samples[n - k];
    out[n] = sum;
  }
  return out;
}

std::string Hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

::testing::AssertionResult SameBits(std::span<const double> got, std::span<const double> want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
      return ::testing::AssertionFailure()
             << "first difference at " << i << ": " << Hex(got[i]) << ", expected " << Hex(want[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Values over a wide range of magnitudes, so that adding the same products
// in another order almost always changes the rounded sum.
Values RandomValues(std::mt19937_64& rng, std::size_t count) {
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-24, 24);
  Values values(count);
  for (double& v : values) v = std::ldexp(mantissa(rng), exponent(rng));
  return values;
}

struct Case {
  const char* name;
  Values kernel;
  Values samples;
  Values pops;
  Values tail;
};

TEST(StreamConvolverTest, WorkedExamplesByPushAndByProcess) {
  const Case cases[] = {
      {"three taps", {1, 2, 3}, {1, 1, 1}, {1, 3, 6}, {5, 3}},
      {"last coefficient applied", {1, 2, 3, 4}, {1, 0}, {1, 2}, {3, 4, 0}},
      {"samples longer than the kernel",
       {1, 1, 1, 1, 1},
       {1, 2, 3, 4, 5, 6, 7},
       {1, 3, 6, 10, 15, 20, 25},
       {22, 18, 13, 7}},
      {"one coefficient", {2.5}, {1, -2, 4}, {2.5, -5, 10}, {}},
      {"single sample is the kernel", {0.5, -1, 4}, {2}, {1}, {-2, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = static_cast<std::uint32_t>(c.kernel.size() - 1);
    StreamConvolver convolver;
    ASSERT_TRUE(convolver.Reset(length));
    EXPECT_EQ(convolver.Length(), length);
    const Output pushed = PushPop(convolver, c.kernel, c.samples);
    EXPECT_EQ(pushed.pops, c.pops);
    EXPECT_EQ(pushed.tail, c.tail);

    ASSERT_TRUE(convolver.Reset(length));
    const Output processed = ProcessAll(convolver, c.kernel, c.samples);
    EXPECT_EQ(processed.pops, c.pops);
    EXPECT_EQ(processed.tail, c.tail);
  }
}

TEST(StreamConvolverTest, OneCoefficientIsAPlainProductStartingFromZero) {
  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(0));
  const double kernel[] = {-3.0};
  // 0.0 + (-3.0·0.0) is +0.0, not the -0.0 of the bare product.
  ASSERT_TRUE(convolver.PushSample(0.0, kernel));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(convolver.PopSample()), std::bit_cast<std::uint64_t>(0.0));
  ASSERT_TRUE(convolver.PushSample(0.1, kernel));
  EXPECT_EQ(convolver.PopSample(), -3.0 * 0.1);
  EXPECT_TRUE(convolver.TailStart().empty());
}

TEST(StreamConvolverTest, SecondPushWithoutPopIsRefusedAndChangesNothing) {
  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(2));
  const double kernel[] = {1, 2, 3};
  const double other[] = {100, 200, 300};
  ASSERT_TRUE(convolver.PushSample(1.0, kernel));
  const std::span<const double> before = convolver.TailStart();
  const Values tailBefore(before.begin(), before.end());

  EXPECT_FALSE(convolver.PushSample(5.0, other));
  const std::span<const double> after = convolver.TailStart();
  EXPECT_EQ(Values(after.begin(), after.end()), tailBefore);

  EXPECT_EQ(convolver.PopSample(), 1.0);
  EXPECT_TRUE(convolver.PushSample(1.0, kernel));  // the pop cleared the flag
  EXPECT_EQ(convolver.PopSample(), 3.0);
  const std::span<const double> tail = convolver.TailStart();
  EXPECT_EQ(Values(tail.begin(), tail.end()), (Values{5, 3}));
}

TEST(StreamConvolverTest, PopWithoutPushReturnsTheSlotAndMovesOn) {
  StreamConvolver convolver;
  const double kernel[] = {1, 2, 3};
  ASSERT_TRUE(convolver.Reset(2));
  // Leave sums behind, then reset: nothing of them may survive.
  for (double sample : {7.0, 8.0}) {
    ASSERT_TRUE(convolver.PushSample(sample, kernel));
    convolver.PopSample();
  }
  ASSERT_TRUE(convolver.PushSample(9.0, kernel));  // left pending
  ASSERT_TRUE(convolver.Reset(2));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(convolver.PopSample(), 0.0) << "pop " << i;

  // A pop between pushes is a step without a sample: x = 1, (none), 1.
  ASSERT_TRUE(convolver.PushSample(1.0, kernel));
  EXPECT_EQ(convolver.PopSample(), 1.0);
  EXPECT_EQ(convolver.PopSample(), 2.0);
  ASSERT_TRUE(convolver.PushSample(1.0, kernel));
  EXPECT_EQ(convolver.PopSample(), 4.0);
  const std::span<const double> tail = convolver.TailStart();
  EXPECT_EQ(Values(tail.begin(), tail.end()), (Values{2, 3}));
}

TEST(StreamConvolverTest, ResetRefusesAnOversizedLengthAndKeepsItsState) {
  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(2));
  const double kernel[] = {1, 2, 3};
  ASSERT_TRUE(convolver.PushSample(1.0, kernel));
  ASSERT_EQ(convolver.PopSample(), 1.0);

  EXPECT_FALSE(convolver.Reset(StreamConvolver::kMaxLength + 1));
  EXPECT_FALSE(convolver.Reset(std::numeric_limits<std::uint32_t>::max()));
  EXPECT_EQ(convolver.Length(), 2u);
  ASSERT_TRUE(convolver.PushSample(1.0, kernel));
  EXPECT_EQ(convolver.PopSample(), 3.0);
}

TEST(StreamConvolverTest, TwoConvolversInterleavedStayIndependent) {
  std::mt19937_64 rng(7);
  const Values kernelA = RandomValues(rng, 4);
  const Values kernelB = RandomValues(rng, 9);
  const Values samplesA = RandomValues(rng, 40);
  const Values samplesB = RandomValues(rng, 40);

  StreamConvolver a;
  StreamConvolver b;
  ASSERT_TRUE(a.Reset(3));
  ASSERT_TRUE(b.Reset(8));
  Values popsA, popsB;
  for (std::size_t i = 0; i < samplesA.size(); ++i) {
    ASSERT_TRUE(a.PushSample(samplesA[i], kernelA.data()));
    // b's push must not see a's pending flag, nor land in a's ring.
    ASSERT_TRUE(b.PushSample(samplesB[i], kernelB.data()));
    popsA.push_back(a.PopSample());
    popsB.push_back(b.PopSample());
    if (i == 20) {
      ASSERT_TRUE(b.Reset(8));  // and b's reset must not empty a
      popsB.clear();
    }
  }
  Values allA = popsA;
  std::span<const double> tailA = a.TailStart();
  allA.insert(allA.end(), tailA.begin(), tailA.end());
  EXPECT_TRUE(SameBits(allA, DirectConvolution(samplesA, kernelA)));

  Values allB = popsB;
  std::span<const double> tailB = b.TailStart();
  allB.insert(allB.end(), tailB.begin(), tailB.end());
  const Values laterB(samplesB.begin() + 21, samplesB.end());
  EXPECT_TRUE(SameBits(allB, DirectConvolution(laterB, kernelB)));
}

// Push/pop and Process against the direct sum, bit for bit, over kernel
// lengths around the block width and the old 300-slot limit, and inputs
// shorter than the kernel, just longer, and long enough that the pending sums
// are moved back to the front of the store several times.
TEST(StreamConvolverTest, MatchesDirectConvolutionBitForBit) {
  struct Shape {
    std::uint32_t length;
    std::size_t samples;
  };
  const Shape shapes[] = {
      {0, 1},       {0, 5000},   {1, 1},     {1, 300},     {2, 2},     {2, 9000},
      {15, 100},    {16, 63},    {17, 64},   {17, 4200},   {299, 1},   {299, 150},
      {299, 305},   {299, 9001}, {300, 299}, {300, 12345}, {1000, 37}, {1000, 999},
      {1000, 6000}, {65535, 70}, {63, 129},  {64, 64},     {65, 4500},
  };
  for (const auto& [vectors, name] : kBlockPaths) {
    SCOPED_TRACE(name);
    const detail::BlockVectors previous = detail::SetBlockVectors(vectors);
    std::mt19937_64 rng(20240611);
    for (const Shape& shape : shapes) {
      SCOPED_TRACE("M = " + std::to_string(shape.length) + ", " + std::to_string(shape.samples) +
                   " samples");
      const Values kernel = RandomValues(rng, std::size_t{shape.length} + 1);
      const Values samples = RandomValues(rng, shape.samples);
      const Values want = DirectConvolution(samples, kernel);

      StreamConvolver convolver;
      ASSERT_TRUE(convolver.Reset(shape.length));
      Output pushed = PushPop(convolver, kernel, samples);
      pushed.pops.insert(pushed.pops.end(), pushed.tail.begin(), pushed.tail.end());
      EXPECT_TRUE(SameBits(pushed.pops, want)) << "push/pop";

      ASSERT_TRUE(convolver.Reset(shape.length));
      Output processed = ProcessAll(convolver, kernel, samples);
      processed.pops.insert(processed.pops.end(), processed.tail.begin(), processed.tail.end());
      EXPECT_TRUE(SameBits(processed.pops, want)) << "Process";

      if (shape.samples <= std::size_t{shape.length} + 1) {
        EXPECT_TRUE(SameBits(SumWhole(kernel, samples), want)) << "whole short signal";
      }
    }
    detail::SetBlockVectors(previous);
  }
}

// Process in blocks of uneven sizes (below and above the sizes at which it
// changes method, and across the store's wrap), mixed with single pushes and
// pops and with one block filtered in place, against one push/pop run.
TEST(StreamConvolverTest, ProcessInUnevenBlocksAgreesWithPushPop) {
  const std::size_t blocks[] = {1, 63, 64, 65, 7, 4097, 3, 1000, 2, 3500, 129, 4096, 500};
  for (std::uint32_t length : {0u, 5u, 299u}) {
    SCOPED_TRACE("M = " + std::to_string(length));
    std::mt19937_64 rng(length + 1);
    const Values kernel = RandomValues(rng, std::size_t{length} + 1);
    std::size_t total = 0;
    for (std::size_t size : blocks) total += size + 1;
    const Values samples = RandomValues(rng, total);

    StreamConvolver reference;
    ASSERT_TRUE(reference.Reset(length));
    const Output want = PushPop(reference, kernel, samples);

    StreamConvolver convolver;
    ASSERT_TRUE(convolver.Reset(length));
    Values got(samples.size());
    std::size_t at = 0;
    bool inPlace = false;
    for (std::size_t size : blocks) {
      if (inPlace) {
        std::copy_n(samples.data() + at, size, got.data() + at);
        convolver.Process(got.data() + at, size, kernel.data(), got.data() + at);
      } else {
        convolver.Process(samples.data() + at, size, kernel.data(), got.data() + at);
      }
      inPlace = !inPlace;
      at += size;
      ASSERT_TRUE(convolver.PushSample(samples[at], kernel.data()));
      got[at] = convolver.PopSample();
      ++at;
    }
    EXPECT_TRUE(SameBits(got, want.pops));
    EXPECT_TRUE(SameBits(convolver.TailStart(), want.tail)) << "tail";
  }
}

TEST(StreamConvolverTest, ProcessWhilePushPendingRefusesItsFirstSample) {
  std::mt19937_64 rng(3);
  const Values kernel = RandomValues(rng, 8);
  const Values samples = RandomValues(rng, 200);

  StreamConvolver reference;
  ASSERT_TRUE(reference.Reset(7));
  ASSERT_TRUE(reference.PushSample(0.75, kernel.data()));
  Values want;
  EXPECT_FALSE(reference.PushSample(samples[0], kernel.data()));
  want.push_back(reference.PopSample());
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_TRUE(reference.PushSample(samples[i], kernel.data()));
    want.push_back(reference.PopSample());
  }

  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(7));
  ASSERT_TRUE(convolver.PushSample(0.75, kernel.data()));
  Values got(samples.size());
  convolver.Process(samples.data(), samples.size(), kernel.data(), got.data());
  EXPECT_TRUE(SameBits(got, want));
  EXPECT_TRUE(SameBits(convolver.TailStart(), reference.TailStart())) << "tail";
  EXPECT_TRUE(convolver.PushSample(1.0, kernel.data()));  // nothing left pending
}

// An infinite coefficient times a sample that is not there must not turn the
// first outputs into NaN: only h[M] is infinite, so y[0..M-1] stay finite.
TEST(StreamConvolverTest, InfiniteCoefficientReachesOnlyTheOutputsItBelongsTo) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> positive(0.5, 2.0);
  Values kernel(6);
  for (double& h : kernel) h = positive(rng);
  kernel.back() = std::numeric_limits<double>::infinity();
  Values samples(300);
  for (double& x : samples) x = positive(rng);
  const Values want = DirectConvolution(samples, kernel);
  ASSERT_TRUE(std::isfinite(want[4]));

  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(5));
  Output processed = ProcessAll(convolver, kernel, samples);
  processed.pops.insert(processed.pops.end(), processed.tail.begin(), processed.tail.end());
  EXPECT_TRUE(SameBits(processed.pops, want));
  EXPECT_TRUE(SameBits(SumWhole(kernel, samples), want)) << "whole signal kept";
}

// Every way of running the convolver: push/pop, and Process with each block
// path; each gives the pops followed by the tail. And the same
// outputs summed from the whole signal kept.
std::vector<std::pair<std::string, Values>> AllRuns(const Values& kernel, const Values& samples) {
  std::vector<std::pair<std::string, Values>> runs;
  const auto length = static_cast<std::uint32_t>(kernel.size() - 1);
  StreamConvolver convolver;
  EXPECT_TRUE(convolver.Reset(length));
  Output pushed = PushPop(convolver, kernel, samples);
  pushed.pops.insert(pushed.pops.end(), pushed.tail.begin(), pushed.tail.end());
  runs.emplace_back("push/pop", pushed.pops);
  for (const auto& [vectors, name] : kBlockPaths) {
    const detail::BlockVectors previous = detail::SetBlockVectors(vectors);
    EXPECT_TRUE(convolver.Reset(length));
    Output processed = ProcessAll(convolver, kernel, samples);
    processed.pops.insert(processed.pops.end(), processed.tail.begin(), processed.tail.end());
    runs.emplace_back(std::string("Process, ") + name, processed.pops);
    detail::SetBlockVectors(previous);
  }
  runs.emplace_back("whole signal kept", SumWhole(kernel, samples));
  return runs;
}

// Same value, nan matching any nan.
::testing::AssertionResult SameValues(const Values& got, const Values& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool same = std::isnan(want[i]) ? std::isnan(got[i])
                                          : std::bit_cast<std::uint64_t>(got[i]) ==
                                                std::bit_cast<std::uint64_t>(want[i]);
    if (!same) {
      return ::testing::AssertionFailure()
             << "output " << i << ": " << Hex(got[i]) << ", expected " << Hex(want[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// A running sum that passes the largest double must not make its output
// inf when the output fits. The samples and coefficients are chosen so that
// every product and sum is exact in long double (64-bit significand, 15-bit
// exponent), which then gives each true output, rounded to double once (inf
// beyond the largest double). An output whose samples include an inf or nan
// keeps what the plain double sum gives.
TEST(StreamConvolverTest, OutputIsInfiniteOnlyWhenItsTrueValueIs) {
  constexpr double kBig = 0x1.8p1023;  // 1.35e308: two of them overflow
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct OverflowCase {
    const char* name;
    Values kernel;
    Values samples;
    std::size_t finiteOverflows;  // outputs the plain double sum makes inf or nan, but that fit
  };
  const auto constant = [](double value, std::size_t count) { return Values(count, value); };
  Values withNonFinite = constant(kBig, 100);
  withNonFinite[50] = kInf;
  withNonFinite[80] = std::numeric_limits<double>::quiet_NaN();
  const OverflowCase cases[] = {
      // B + 0.75·B passes the largest double, then - B brings it back.
      {"running sum passes the largest double", {-1.0, 0.75, 1.0}, constant(kBig, 100), 98},
      // 4·x overflows as a product; 4·x - 2·x = 2·x fits.
      {"a product overflows", {-2.0, 4.0}, constant(0x1.8p1022, 100), 99},
      // 2·B + 2·B is inf, then -4·B is -inf: nan, for a true value of 0.
      {"opposite overflows cancel", {-4.0, 2.0, 2.0}, constant(kBig, 100), 98},
      // 2·B is beyond the largest double: those outputs stay inf.
      {"true overflow", {1.0, 1.0}, constant(kBig, 100), 0},
      {"inf and nan samples", {-4.0, 2.0, 2.0}, withNonFinite, 92},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Values plain = DirectConvolution(c.samples, c.kernel);
    const std::size_t m = c.kernel.size() - 1;
    Values want(plain.size());
    std::size_t finiteOverflows = 0;
    for (std::size_t n = 0; n < want.size(); ++n) {
      const std::size_t kHigh = std::min(m, n);
      const std::size_t kLow = n >= c.samples.size() ? n - c.samples.size() + 1 : 0;
      long double sum = 0.0L;
      bool finiteSamples = true;
      for (std::size_t k = kHigh + 1; k-- > kLow;) {
        finiteSamples = finiteSamples && std::isfinite(c.samples[n - k]);
        sum += static_cast<long double>(c.kernel[k]) * c.samples[n - k];
      }
      want[n] = finiteSamples ? static_cast<double>(sum) : plain[n];
      if (std::isfinite(want[n]) && !std::isfinite(plain[n])) ++finiteOverflows;
    }
    // The row tests what it says: that many outputs overflowed before.
    ASSERT_EQ(finiteOverflows, c.finiteOverflows);
    for (const auto& [how, got] : AllRuns(c.kernel, c.samples)) {
      EXPECT_TRUE(SameValues(got, want)) << how;
    }
  }
}

// The same with rounding in every sum: a wave scaled by 2^k gives outputs
// scaled by 2^k, bit for bit, as long as nothing leaves the range of double.
// So the small wave's plain sums, scaled, are the true outputs of the large
// one, whose running sums pass the largest double (the kernel's positive
// half comes first in each sum, its negative half takes most of it back);
// the tail, where only the positive half meets the wave, truly overflows.
TEST(StreamConvolverTest, RoundedSumPastTheLargestDoubleIsTheScaledExactRun) {
  std::mt19937_64 rng(1553);
  std::uniform_real_distribution<double> positive(0.95, 1.0);
  std::uniform_real_distribution<double> negative(-0.8, -0.75);
  std::uniform_real_distribution<double> sample(1.0, 1.25);
  for (const std::uint32_t length : {40u, 301u}) {
    SCOPED_TRACE("M = " + std::to_string(length));
    Values kernel(std::size_t{length} + 1);
    for (std::size_t k = 0; k < kernel.size(); ++k) {
      kernel[k] = 2 * k >= length ? positive(rng) : negative(rng);
    }
    Values small(700);
    for (double& x : small) x = sample(rng);
    const Values smallOut = DirectConvolution(small, kernel);
    double largest = 0.0;
    for (std::size_t n = length; n < small.size(); ++n) {
      largest = std::max(largest, std::fabs(smallOut[n]));
    }
    // Outputs with every tap land in [2^1022, 2^1023).
    const int scale = 1022 - std::ilogb(largest);
    Values large(small.size());
    Values want(smallOut.size());
    for (std::size_t i = 0; i < small.size(); ++i) {
      large[i] = std::ldexp(small[i], scale);
      ASSERT_TRUE(std::isfinite(large[i]));
    }
    for (std::size_t n = 0; n < want.size(); ++n) want[n] = std::ldexp(smallOut[n], scale);

    const Values plain = DirectConvolution(large, kernel);
    std::size_t fixed = 0;
    std::size_t overflowing = 0;
    for (std::size_t n = 0; n < want.size(); ++n) {
      if (std::isfinite(want[n]) && !std::isfinite(plain[n])) ++fixed;
      if (!std::isfinite(want[n])) ++overflowing;
    }
    ASSERT_GT(fixed, small.size() / 2) << "the plain sums should overflow midway";
    ASSERT_GT(overflowing, 0u) << "the tail should truly overflow";
    for (const auto& [how, got] : AllRuns(kernel, large)) {
      EXPECT_TRUE(SameBits(got, want)) << how;
    }
  }
}

// A pending sum whose running sum overflowed is summed again when the tail
// is read; later samples add to it, and a pop without a push (a step without
// a sample) sums its output again from the samples there were.
TEST(StreamConvolverTest, OverflowedPendingSumIsSummedAgainAndContinues) {
  constexpr double kBig = 0x1.8p1023;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kernel[] = {-0.5, -1.0, 1.0, 1.0};
  StreamConvolver convolver;
  ASSERT_TRUE(convolver.Reset(3));
  const double pops[] = {-0.5 * kBig, -1.5 * kBig, -0.5 * kBig};
  for (const double want : pops) {
    ASSERT_TRUE(convolver.PushSample(kBig, kernel));
    EXPECT_EQ(convolver.PopSample(), want);
  }
  // Pending: y[3] = B + B - B so far (passed the largest double), y[4] =
  // B + B (truly beyond it), y[5] = B.
  const std::span<const double> tail = convolver.TailStart();
  EXPECT_TRUE(SameBits(tail, Values{kBig, kInf, kBig}));
  ASSERT_TRUE(convolver.PushSample(kBig, kernel));
  EXPECT_EQ(convolver.PopSample(), 0.5 * kBig);  // B + B - B - 0.5·B
  EXPECT_EQ(convolver.PopSample(), kBig);        // no sample: B + B - B
  EXPECT_EQ(convolver.PopSample(), kInf);        // no sample: B + B
  EXPECT_EQ(convolver.PopSample(), kBig);
  EXPECT_EQ(convolver.PopSample(), 0.0);
}

}  // namespace
}  // namespace brindlevar
