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
#include <vector>

namespace brindlevar {
namespace {

using Values = std::vector<double>;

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
      {0, 1},     {0, 5000},    {1, 1},     {1, 300},    {2, 2},       {2, 9000},   {15, 100},
      {16, 63},   {17, 64},     {17, 4200}, {299, 1},    {299, 150},   {299, 305},  {299, 9001},
      {300, 299}, {300, 12345}, {1000, 37}, {1000, 999}, {1000, 6000}, {65535, 70},
  };
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "AVX blocks where available" : "SSE2 blocks");
    const bool previous = detail::SetWideVectors(wide);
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
    }
    detail::SetWideVectors(previous);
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
}

}  // namespace
}  // namespace brindlevar
