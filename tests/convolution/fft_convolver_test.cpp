#include "convolution/fft_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "convolution/shared_spectra.h"
#include "convolution/stream_convolver.h"
#include "support/reference_text.h"
#include "textio/number_format.h"

namespace brindlevar {
namespace {

using Values = std::vector<double>;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The full convolution y[0 .. N+M] by the direct path.
Values Direct(const Values& kernel, const Values& samples) {
  StreamConvolver convolver;
  EXPECT_TRUE(convolver.Reset(static_cast<std::uint32_t>(kernel.size() - 1)));
  Values out(samples.size());
  convolver.Process(samples.data(), samples.size(), kernel.data(), out.data());
  const std::span<const double> tail = convolver.TailStart();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Passes the samples in calls of the given sizes (cycled; the last call
// takes what is left) and returns everything Process and Finish return.
Values Stream(FftConvolver& convolver, const Values& samples, const std::vector<std::size_t>& calls,
              std::size_t flushEvery = 0) {
  Values out;
  Values buffer;
  std::size_t passed = 0;
  for (std::size_t c = 0; passed < samples.size(); ++c) {
    const std::size_t n = std::min(calls[c % calls.size()], samples.size() - passed);
    buffer.resize(n + convolver.BlockLength());
    const std::size_t ready = convolver.Process(samples.data() + passed, n, buffer.data());
    passed += n;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(ready));
    EXPECT_EQ(out.size() + convolver.Pending(), passed);
    if (flushEvery != 0 && c % flushEvery == flushEvery - 1) {
      const std::size_t flushed = convolver.Flush(buffer.data());
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(flushed));
      EXPECT_EQ(out.size(), passed);
      EXPECT_EQ(convolver.Pending(), 0u);
    }
  }
  const std::span<const double> rest = convolver.Finish();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Values FftAll(const Values& kernel, const Values& samples, std::size_t transformLength = 0) {
  FftConvolver convolver;
  EXPECT_EQ(convolver.Reset(static_cast<std::uint32_t>(kernel.size() - 1), kernel.data(),
                            transformLength),
            FftStatus::kOk);
  return Stream(convolver, samples, {4096});
}

// A Blackman-windowed sinc low-pass at 0.1 cycles per sample, each
// coefficient rounded to six digits as a kernel file holds it.
Values WindowedSinc(std::size_t length) {
  constexpr double kPi = 3.141592653589793;
  Values h(length + 1);
  const double half = static_cast<double>(length / 2);
  for (std::size_t i = 0; i <= length; ++i) {
    const double t = static_cast<double>(i) - half;
    const double sinc = t == 0.0 ? 2 * kPi * 0.1 : std::sin(2 * kPi * 0.1 * t) / t;
    const double m = static_cast<double>(std::max<std::size_t>(length, 1));
    const double n = static_cast<double>(i);
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * n / m) + 0.08 * std::cos(4 * kPi * n / m);
    // Rounded by the printf reference, not by the formatter, so that the
    // kernels these tests run on stay the same whatever the formatter does.
    h[i] = std::strtod(testing::WidenedPrintfG6(sinc * w / (2 * kPi * 0.1)).c_str(), nullptr);
  }
  return h;
}

Values Gaussian(std::mt19937_64& rng, std::size_t count, double scale) {
  std::normal_distribution<double> normal(0.0, scale);
  Values v(count);
  for (double& x : v) x = normal(rng);
  return v;
}

// The error the direct sum may make for each output, as a bound on its
// |y[n] - exact|: the sum of M+1 rounded products, each term at most
// sum_k |h[k]|·|x[n-k]| (computed here by the same convolver), plus the
// products that sink below the normal range.
Values DirectErrorBound(const Values& kernel, const Values& samples) {
  Values absKernel(kernel.size()), absSamples(samples.size());
  std::transform(kernel.begin(), kernel.end(), absKernel.begin(),
                 [](double v) { return std::fabs(v); });
  std::transform(samples.begin(), samples.end(), absSamples.begin(),
                 [](double v) { return std::isfinite(v) ? std::fabs(v) : 0.0; });
  Values bound = Direct(absKernel, absSamples);
  const double taps = static_cast<double>(kernel.size());
  const double gamma = (taps + 1) * 0x1p-53 / (1 - (taps + 1) * 0x1p-53);
  for (double& b : bound) b = gamma * b * 1.01 + taps * 0x1p-1074;
  return bound;
}

// A value as the tool writes it, read back. Both sides of a comparison go
// through it: what is judged is the text the tool would write for each, so
// the tool's own formatter is the right one here.
double SixDigits(double value, std::string* text) {
  char buffer[kMaxDoubleTextLength + 1] = {};
  text->assign(buffer, FormatDouble(value, buffer));
  return std::strtod(text->c_str(), nullptr);
}

// Half a unit in the sixth digit of a six-digit value: how far the text may
// lie from the value it was made from.
double HalfSixthDigit(double rounded) {
  if (rounded == 0.0 || !std::isfinite(rounded)) return 0.0;
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(rounded))) - 5);
}

struct Agreement {
  std::size_t values = 0;
  std::size_t sameText = 0;
};

// Every FFT output against the direct one: non-finite ones equal (NaN for
// NaN, the same infinity), finite ones within the FFT bound plus the direct
// sum's own error, and their six-digit texts within that plus the rounding
// of both texts.
Agreement ExpectAgreement(const FftConvolver& convolver, const Values& kernel,
                          const Values& samples, const Values& got) {
  const Values want = Direct(kernel, samples);
  const Values directError = DirectErrorBound(kernel, samples);
  Agreement agreement;
  EXPECT_EQ(got.size(), want.size());
  if (got.size() != want.size()) return agreement;
  int failures = 0;
  for (std::size_t n = 0; n < want.size() && failures < 5; ++n) {
    std::string gotText, wantText;
    const double got6 = SixDigits(got[n], &gotText);
    const double want6 = SixDigits(want[n], &wantText);
    ++agreement.values;
    if (gotText == wantText) {
      ++agreement.sameText;
      continue;
    }
    if (!std::isfinite(want[n]) || !std::isfinite(got[n])) {
      ADD_FAILURE() << "output " << n << ": " << gotText << ", direct " << wantText;
      ++failures;
      continue;
    }
    const double tolerance = convolver.OutputErrorBound(samples, n) + directError[n];
    if (!(std::fabs(got[n] - want[n]) <= tolerance) ||
        !(std::fabs(got6 - want6) <= tolerance + HalfSixthDigit(got6) + HalfSixthDigit(want6))) {
      ADD_FAILURE() << "output " << n << ": " << gotText << " (" << got[n] << "), direct "
                    << wantText << " (" << want[n] << "), difference "
                    << std::fabs(got[n] - want[n]) << ", tolerance " << tolerance;
      ++failures;
    }
  }
  return agreement;
}

struct Wave {
  const char* name;
  Values (*make)(std::size_t count);
};

Values RandomWave(std::size_t count) {
  std::mt19937_64 rng(count);
  return Gaussian(rng, count, 1.0);
}
Values Impulses(std::size_t count) {
  Values x(count, 0.0);
  for (std::size_t i = 0; i < count; i += 997) x[i] = (i / 997) % 2 == 0 ? 1.0 : -0.5;
  x.back() = 2.0;
  return x;
}
Values Steps(std::size_t count) {
  Values x(count);
  for (std::size_t i = 0; i < count; ++i) x[i] = (i / 700) % 2 == 0 ? 1.0 : -1.0;
  return x;
}
Values Constant(std::size_t count) { return Values(count, 0.37); }
Values Tone(std::size_t count) {
  Values x(count);
  for (std::size_t i = 0; i < count; ++i) x[i] = std::sin(0.0713 * static_cast<double>(i));
  return x;
}
// Far from 1 both ways, and far apart from one another within the wave:
// the frames are scaled to near 1 before the transforms.
Values Tiny(std::size_t count) {
  Values x = RandomWave(count);
  for (double& v : x) v *= 1e-300;
  return x;
}
Values Huge(std::size_t count) {
  Values x = RandomWave(count);
  for (double& v : x) v *= 1e300;
  return x;
}

const Wave kWaves[] = {{"random", RandomWave}, {"impulses", Impulses}, {"steps", Steps},
                       {"constant", Constant}, {"tone", Tone},         {"near 1e-300", Tiny},
                       {"near 1e+300", Huge}};

TEST(FftConvolverTest, AgreesWithTheDirectSumWithinTheBound) {
  struct Length {
    std::uint32_t m;
    std::size_t samples;  // long waves for short kernels; ASan runs this too
  };
  const Length lengths[] = {{1, 3000},    {2, 3000},    {299, 5000},
                            {1024, 5000}, {4095, 6000}, {20000, 1500}};
  std::mt19937_64 rng(11);
  std::printf("%-8s %-12s %-10s %s\n", "M", "wave", "kernel", "identical six-digit text");
  for (const Length& length : lengths) {
    const Values kernels[] = {WindowedSinc(length.m), Gaussian(rng, length.m + 1, 0.05)};
    for (const Wave& wave : kWaves) {
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(::testing::Message() << "M " << length.m << ", " << wave.name << " wave, "
                                          << (k == 0 ? "windowed sinc" : "random") << " kernel");
        const Values samples = wave.make(length.samples);
        FftConvolver convolver;
        ASSERT_EQ(convolver.Reset(length.m, kernels[k].data()), FftStatus::kOk);
        const Values got = Stream(convolver, samples, {4096});
        const Agreement a = ExpectAgreement(convolver, kernels[k], samples, got);
        std::printf(
            "%-8u %-12s %-10s %.6f (%zu of %zu)\n", length.m, wave.name, k == 0 ? "sinc" : "random",
            static_cast<double>(a.sameText) / static_cast<double>(a.values), a.sameText, a.values);
      }
    }
  }
}

// Short transforms make many blocks of a short wave, so calls that end
// anywhere in a block, span several blocks or fall on a boundary all occur.
TEST(FftConvolverTest, SameBitsHoweverTheWaveIsSplit) {
  std::mt19937_64 rng(5);
  const Values kernel = WindowedSinc(299);
  const Values samples = Gaussian(rng, 3000, 1.0);
  constexpr std::size_t kTransform = 512;  // B = 213
  const Values whole = FftAll(kernel, samples, kTransform);
  ASSERT_EQ(whole.size(), samples.size() + 299);

  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {212}, {213}, {214}, {1, 7, 212, 213, 500, 3}, {426}, {2999}};
  FftConvolver convolver;
  ASSERT_EQ(convolver.Reset(299, kernel.data(), kTransform), FftStatus::kOk);
  ASSERT_EQ(convolver.BlockLength(), 213u);
  for (const auto& calls : splits) {
    SCOPED_TRACE(::testing::Message() << "first call " << calls[0] << " of " << calls.size());
    // The same object each time: Finish starts a new wave with the kernel.
    const Values got = Stream(convolver, samples, calls);
    ASSERT_EQ(got.size(), whole.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(whole[n]))
          << "output " << n;
    }
  }
  ExpectAgreement(convolver, kernel, samples, whole);
}

TEST(FftConvolverTest, ProcessHandsOutEachBlockWhenItsLastSampleArrives) {
  const Values kernel = {0.25, 0.5, 0.25};
  FftConvolver convolver;
  ASSERT_EQ(convolver.Reset(2, kernel.data(), 8), FftStatus::kOk);  // B = 6
  Values out(16);
  const double ones[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(convolver.Process(ones, 5, out.data()), 0u);
  EXPECT_EQ(convolver.Pending(), 5u);
  EXPECT_EQ(convolver.Process(ones, 1, out.data()), 6u);
  EXPECT_EQ(convolver.Pending(), 0u);
  EXPECT_NEAR(out[0], 0.25, 1e-15);
  EXPECT_NEAR(out[1], 0.75, 1e-15);
  EXPECT_NEAR(out[5], 1.0, 1e-15);
  // Ten samples complete one block and leave four pending.
  EXPECT_EQ(convolver.Process(ones, 10, out.data()), 6u);
  EXPECT_EQ(convolver.Pending(), 4u);
  EXPECT_EQ(convolver.Flush(out.data()), 4u);
  EXPECT_EQ(convolver.Flush(out.data()), 0u);
  const std::span<const double> rest = convolver.Finish();
  ASSERT_EQ(rest.size(), 2u);  // nothing pending, then the tail y[N+1], y[N+2]
  EXPECT_NEAR(rest[0], 0.75, 1e-15);
  EXPECT_NEAR(rest[1], 0.25, 1e-15);
}

TEST(FftConvolverTest, FlushedOutputsStayWithinTheBound) {
  std::mt19937_64 rng(8);
  const Values kernel = Gaussian(rng, 300, 0.1);
  const Values samples = Gaussian(rng, 2500, 1.0);
  for (const std::size_t flushEvery : {1u, 2u, 5u}) {
    SCOPED_TRACE(::testing::Message() << "flush after every " << flushEvery << " calls");
    FftConvolver convolver;
    ASSERT_EQ(convolver.Reset(299, kernel.data(), 1024), FftStatus::kOk);
    const Values got = Stream(convolver, samples, {37, 1, 400}, flushEvery);
    ExpectAgreement(convolver, kernel, samples, got);
  }
}

TEST(FftConvolverTest, ShortWavesAndShortKernels) {
  struct Case {
    const char* name;
    Values kernel;
    Values samples;
    std::size_t transformLength;
  };
  const Case cases[] = {
      {"one tap", {-3.0}, {0.0, 0.1, -2.0, 5.0}, 0},
      {"one tap, one-sample blocks", {2.5}, {1.0, -2.0, 4.0}, 2},
      {"one sample", {0.5, -1, 4}, {2.0}, 0},
      {"wave shorter than the kernel", WindowedSinc(999), {1.0, -1.0, 0.5}, 0},
      {"kernel fills the transform but one", WindowedSinc(14), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 16},
      {"no samples", {1.0, 2.0, 3.0}, {}, 0},
      {"zero kernel", {0.0, 0.0, 0.0}, {1.0, 2.0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = static_cast<std::uint32_t>(c.kernel.size() - 1);
    FftConvolver convolver;
    ASSERT_EQ(convolver.Reset(length, c.kernel.data(), c.transformLength), FftStatus::kOk);
    const Values got = Stream(convolver, c.samples, {1});
    if (c.samples.empty()) {
      // Nothing passed: the M values Finish returns are zeros.
      EXPECT_EQ(got, Values(length, 0.0));
      continue;
    }
    ExpectAgreement(convolver, c.kernel, c.samples, got);
  }
}

TEST(FftConvolverTest, NonFiniteSamplesTouchOnlyTheirOwnOutputs) {
  const std::uint32_t m = 40;
  Values kernel = WindowedSinc(m);
  kernel[3] = 0.0;  // 0·inf is NaN in the direct sum too
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, double>> values;
  };
  const Case cases[] = {
      {"NaN", {{100, kNan}}},
      {"infinity", {{100, kInf}}},
      {"minus infinity across a block boundary", {{118, -kInf}}},
      {"opposite infinities overlapping", {{100, kInf}, {120, -kInf}}},
      {"same infinities overlapping", {{100, kInf}, {101, kInf}}},
      {"first and last sample", {{0, kNan}, {499, -kInf}}},
      {"a run of NaN", {{200, kNan}, {201, kNan}, {202, kNan}, {260, kNan}}},
  };
  std::mt19937_64 rng(3);
  const Values wave = Gaussian(rng, 500, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values samples = wave;
    for (const auto& [index, value] : c.values) samples[index] = value;
    FftConvolver convolver;
    ASSERT_EQ(convolver.Reset(m, kernel.data(), 64), FftStatus::kOk);  // B = 24
    const Values got = Stream(convolver, samples, {7, 30});
    // Finite outputs agree within the bound, non-finite ones exactly.
    ExpectAgreement(convolver, kernel, samples, got);
    std::size_t nonFinite = 0;
    for (double y : got) nonFinite += std::isfinite(y) ? 0u : 1u;
    std::vector<bool> touched(got.size(), false);
    for (const auto& entry : c.values) {
      for (std::size_t k = 0; k <= m; ++k) touched[entry.first + k] = true;
    }
    EXPECT_EQ(nonFinite,
              static_cast<std::size_t>(std::count(touched.begin(), touched.end(), true)));
  }
}

TEST(FftConvolverTest, ResetRefusesBadArgumentsAndLeavesTheObjectEmpty) {
  const Values kernel = {1.0, 2.0, 3.0};
  const Values bad[] = {{1.0, kNan, 3.0}, {kInf, 2.0, 3.0}, {1.0, 2.0, -kInf}};
  struct Case {
    const char* name;
    std::uint32_t length;
    const double* kernel;
    std::size_t transformLength;
    FftStatus status;
    std::size_t partitionLength = FftConvolver::kPartitionLength;
  };
  const Case cases[] = {
      {"length above the cap", FftConvolver::kMaxLength + 1, kernel.data(), 0,
       FftStatus::kLengthOutOfRange},
      {"largest length", std::numeric_limits<std::uint32_t>::max(), kernel.data(), 0,
       FftStatus::kLengthOutOfRange},
      {"NaN coefficient", 2, bad[0].data(), 0, FftStatus::kNonFiniteKernel},
      {"infinite coefficient", 2, bad[1].data(), 0, FftStatus::kNonFiniteKernel},
      {"last coefficient infinite", 2, bad[2].data(), 0, FftStatus::kNonFiniteKernel},
      {"transform not a power of two", 2, kernel.data(), 12, FftStatus::kBadTransformLength},
      {"transform no longer than the kernel", 2, kernel.data(), 2, FftStatus::kBadTransformLength},
      {"transform of one", 0, kernel.data(), 1, FftStatus::kBadTransformLength},
      {"transform above the cap", 2, kernel.data(), FftConvolver::kMaxTransformLength * 2,
       FftStatus::kBadTransformLength},
      {"partition of zero", 2, kernel.data(), 0, FftStatus::kBadTransformLength, 0},
      {"partition not a power of two", 2, kernel.data(), 0, FftStatus::kBadTransformLength, 3},
      {"partition above the cap", 2, kernel.data(), 0, FftStatus::kBadTransformLength,
       FftConvolver::kMaxTransformLength},
      {"pieces with a transform other than twice the partition", 2, kernel.data(), 8,
       FftStatus::kBadTransformLength, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FftConvolver convolver;
    ASSERT_EQ(convolver.Reset(2, kernel.data()), FftStatus::kOk);
    const double sample = 1.0;
    double out[1];
    convolver.Process(&sample, 1, out);
    EXPECT_EQ(convolver.Reset(c.length, c.kernel, c.transformLength, c.partitionLength), c.status);
    EXPECT_EQ(convolver.BlockLength(), 0u);
    EXPECT_EQ(convolver.Length(), 0u);
    EXPECT_EQ(convolver.Pending(), 0u);
    EXPECT_EQ(convolver.Partitions(), 0u);
    EXPECT_EQ(convolver.Process(&sample, 1, out), 0u);
    EXPECT_TRUE(convolver.Finish().empty());
    // A good Reset afterwards works as on a new object.
    ASSERT_EQ(convolver.Reset(2, kernel.data()), FftStatus::kOk);
    ExpectAgreement(convolver, kernel, {1.0, 0.5}, Stream(convolver, {1.0, 0.5}, {1}));
  }
}

// Loud frames, then quiet ones 2^1300 below them: with pieces, the products
// of frames that far apart are summed with power-of-two factors, and the
// quiet outputs must neither vanish nor overflow nor lose their digits.
Values LoudThenQuiet(std::size_t count) {
  Values x = RandomWave(count);
  for (std::size_t i = 0; i < count; ++i) x[i] *= i < count / 3 ? 1e200 : 1e-190;
  return x;
}

// Kernels cut into pieces of a few taps, so every path of the delay line
// runs with short waves: one piece, exactly two, several with a short last
// one, pieces longer than the wave, blocks of one sample; waves not a
// multiple of the block, passed in odd call sizes.
TEST(FftConvolverTest, PartitionedAgreesWithTheDirectSumWithinTheBound) {
  struct Case {
    std::uint32_t m;
    std::size_t partition;
    std::size_t partitions;  // expected K
    std::size_t samples;
    std::vector<std::size_t> calls;
  };
  const Case cases[] = {
      {63, 64, 1, 1000, {7}},             // all taps in one piece: the plain path
      {127, 64, 2, 1000, {13, 1}},        // two full pieces
      {100, 16, 7, 999, {5, 17, 3}},      // several, the last of 5 taps
      {300, 64, 5, 777, {64, 1, 129}},    // several, the last of 45
      {1000, 128, 8, 50, {3}},            // a wave shorter than one piece
      {40, 1, 41, 300, {2, 1}},           // one-sample blocks
      {2047, 256, 8, 4097, {1000, 333}},  // blocks of 256, longer waves
  };
  std::mt19937_64 rng(17);
  const Wave waves[] = {kWaves[0], kWaves[1], kWaves[4],
                        kWaves[5], kWaves[6], {"loud then quiet", LoudThenQuiet}};
  for (const Case& c : cases) {
    const Values kernels[] = {WindowedSinc(c.m), Gaussian(rng, c.m + 1, 0.05)};
    for (const Wave& wave : waves) {
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(::testing::Message()
                     << "M " << c.m << ", pieces of " << c.partition << ", " << wave.name
                     << " wave, " << (k == 0 ? "windowed sinc" : "random") << " kernel");
        const Values samples = wave.make(c.samples);
        FftConvolver convolver;
        ASSERT_EQ(convolver.Reset(c.m, kernels[k].data(), 0, c.partition), FftStatus::kOk);
        EXPECT_EQ(convolver.Partitions(), c.partitions);
        if (c.partitions > 1) {
          EXPECT_EQ(convolver.BlockLength(), c.partition);
          EXPECT_EQ(convolver.TransformLength(), 2 * c.partition);
        }
        ExpectAgreement(convolver, kernels[k], samples, Stream(convolver, samples, c.calls));
      }
    }
  }
}

// The delay line is the state most easily left stale: a block whose
// outputs were all flushed still owes its spectrum to the next blocks, and
// Finish must empty it for the next wave.
TEST(FftConvolverTest, PartitionedSameBitsHoweverTheWaveIsSplit) {
  std::mt19937_64 rng(23);
  const Values kernel = WindowedSinc(299);
  const Values samples = Gaussian(rng, 2000, 1.0);
  constexpr std::size_t kPartition = 32;  // K = 10
  FftConvolver convolver;
  ASSERT_EQ(convolver.Reset(299, kernel.data(), 0, kPartition), FftStatus::kOk);
  ASSERT_EQ(convolver.Partitions(), 10u);
  const Values whole = Stream(convolver, samples, {samples.size()});
  ASSERT_EQ(whole.size(), samples.size() + 299);
  ExpectAgreement(convolver, kernel, samples, whole);

  struct Split {
    std::vector<std::size_t> calls;
    std::size_t flushEvery;
  };
  const Split splits[] = {{{1}, 0}, {{31}, 0}, {{32}, 0}, {{33, 5, 64}, 0}, {{1999}, 0}};
  for (const Split& split : splits) {
    SCOPED_TRACE(::testing::Message()
                 << "first call " << split.calls[0] << " of " << split.calls.size());
    // The same object each time: Finish starts a new wave with the kernel.
    const Values got = Stream(convolver, samples, split.calls, split.flushEvery);
    ASSERT_EQ(got.size(), whole.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(whole[n]))
          << "output " << n;
    }
  }
  // Flushed outputs come from partial frames, so they are not the same
  // bits, but every later block must still be right.
  for (const std::size_t flushEvery : {1u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "flush after every " << flushEvery << " calls");
    ExpectAgreement(convolver, kernel, samples, Stream(convolver, samples, {32, 7}, flushEvery));
  }
}

TEST(FftConvolverTest, PartitionedNonFiniteSamplesTouchOnlyTheirOwnOutputs) {
  const std::uint32_t m = 70;
  const Values kernel = WindowedSinc(m);
  std::mt19937_64 rng(29);
  Values samples = Gaussian(rng, 400, 1.0);
  const std::size_t at[] = {50, 95, 300};  // 95: the last sample of a block
  samples[at[0]] = kNan;
  samples[at[1]] = kInf;  // its outputs overlap the NaN's
  samples[at[2]] = -kInf;
  FftConvolver convolver;
  ASSERT_EQ(convolver.Reset(m, kernel.data(), 0, 16), FftStatus::kOk);  // K = 5
  const Values got = Stream(convolver, samples, {9});
  ExpectAgreement(convolver, kernel, samples, got);
  std::size_t nonFinite = 0;
  for (double y : got) nonFinite += std::isfinite(y) ? 0u : 1u;
  std::vector<bool> touched(got.size(), false);
  for (const std::size_t j : at)
    std::fill_n(touched.begin() + static_cast<std::ptrdiff_t>(j), m + 1, true);
  EXPECT_EQ(nonFinite, static_cast<std::size_t>(std::count(touched.begin(), touched.end(), true)));
}

// The longest kernel with a few impulses: the outputs are shifted, scaled
// copies of the kernel, so the exact values are cheap to list.
TEST(FftConvolverTest, LongestKernel) {
  const std::uint32_t m = FftConvolver::kMaxLength;
  std::mt19937_64 rng(21);
  const Values kernel = Gaussian(rng, std::size_t{m} + 1, 1e-3);
  const Values samples = {1.0, 0.0, -0.5, 0.0, 0.0, 0.25};
  FftConvolver convolver;
  ASSERT_EQ(convolver.Reset(m, kernel.data()), FftStatus::kOk);
  const Values got = Stream(convolver, samples, {4});
  ASSERT_EQ(got.size(), samples.size() + m);
  int failures = 0;
  for (std::size_t n = 0; n < got.size() && failures < 5; ++n) {
    // Three products, at most one rounding each and two for the sum.
    double exact = 0.0;
    for (std::size_t j = 0; j < samples.size(); ++j) {
      if (n >= j && n - j <= m) exact += samples[j] * kernel[n - j];
    }
    const double tolerance = convolver.OutputErrorBound(samples, n) + 4e-16 * 1.75e-3 * 5;
    if (!(std::fabs(got[n] - exact) <= tolerance)) {
      ADD_FAILURE() << "output " << n << ": " << got[n] << ", exact " << exact;
      ++failures;
    }
  }
}

TEST(FftConvolverTest, ConvolversOnSeveralThreadsGiveTheBitsOfOne) {
  std::mt19937_64 rng(13);
  const Values samples = Gaussian(rng, 4000, 1.0);
  const std::uint32_t lengths[] = {63, 299, 1000, 2047};
  std::vector<Values> kernels, expected;
  for (std::uint32_t m : lengths) {
    kernels.push_back(WindowedSinc(m));
    expected.push_back(FftAll(kernels.back(), samples));
  }
  // Every thread makes and frees plans again and again, so the planner is
  // entered from several threads at once.
  std::vector<Values> got(std::size(lengths));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::size(lengths); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) got[t] = FftAll(kernels[t], samples);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < std::size(lengths); ++t) {
    ASSERT_EQ(got[t].size(), expected[t].size());
    for (std::size_t n = 0; n < got[t].size(); ++n) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[t][n]),
                std::bit_cast<std::uint64_t>(expected[t][n]))
          << "M " << lengths[t] << ", output " << n;
    }
  }
}

void ExpectSameBits(const Values& got, const Values& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t n = 0; n < got.size(); ++n) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(want[n]))
        << "output " << n;
  }
}

// Several kernels of one length filter one input, sharing its frames'
// spectra: each user, on its own thread and with its own split of the wave
// (one of them flushing as it goes), must get the bits it gets alone, wave
// after wave, and every spectrum must be given back in the end.
TEST(FftConvolverTest, SharedInputGivesEveryKernelItsOwnBits) {
  struct Case {
    std::uint32_t m;
    std::size_t partition;
    std::size_t samples;
  };
  const Case cases[] = {
      {299, FftConvolver::kPartitionLength, 9000},  // one piece: the frame used at once
      {299, 32, 3000},                              // K = 10
      {1000, 128, 2500},                            // K = 8, a wave shorter than the tail
  };
  struct User {
    std::vector<std::size_t> calls;
    std::size_t flushEvery;
  };
  const User users[] = {{{4096}, 0}, {{1}, 0}, {{33, 5, 64}, 0}, {{100, 7}, 3}};
  std::mt19937_64 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "M " << c.m << ", pieces of " << c.partition);
    Values samples = Gaussian(rng, c.samples, 1.0);
    samples[c.samples / 3] = kNan;  // each kernel adds its own products of it
    std::vector<Values> kernels = {WindowedSinc(c.m)};
    while (kernels.size() < std::size(users)) kernels.push_back(Gaussian(rng, c.m + 1, 0.05));
    std::vector<Values> alone;
    for (std::size_t u = 0; u < std::size(users); ++u) {
      FftConvolver convolver;
      ASSERT_EQ(convolver.Reset(c.m, kernels[u].data(), 0, c.partition), FftStatus::kOk);
      alone.push_back(Stream(convolver, samples, users[u].calls, users[u].flushEvery));
    }
    const auto input = std::make_shared<SharedSpectra>();
    std::vector<FftConvolver> shared(std::size(users));
    for (std::size_t u = 0; u < std::size(users); ++u) {
      ASSERT_EQ(shared[u].Reset(c.m, kernels[u].data(), 0, c.partition), FftStatus::kOk);
      ASSERT_TRUE(shared[u].ShareInput(input));
    }
    std::vector<std::vector<Values>> got(std::size(users));
    std::vector<std::thread> threads;
    for (std::size_t u = 0; u < std::size(users); ++u) {
      threads.emplace_back([&, u] {
        for (int wave = 0; wave < 2; ++wave) {
          got[u].push_back(Stream(shared[u], samples, users[u].calls, users[u].flushEvery));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t u = 0; u < std::size(users); ++u) {
      for (const Values& wave : got[u]) ExpectSameBits(wave, alone[u]);
    }
    EXPECT_EQ(input->Held(), 0u);
  }
}

// Users that keep in step hold one delay line between them: K spectra and
// the one being transformed, however many users there are. A user dropped
// in the middle of a wave gives back what it held, the frames it will not
// take stop waiting for it, and the others still get their own bits.
TEST(FftConvolverTest, SharedInputHoldsOneDelayLine) {
  const std::uint32_t m = 300;
  const std::size_t partition = 64;  // K = 5
  std::mt19937_64 rng(37);
  const Values samples = Gaussian(rng, 5000, 1.0);
  std::vector<Values> kernels;
  for (int u = 0; u < 3; ++u) kernels.push_back(Gaussian(rng, m + 1, 0.05));
  const auto input = std::make_shared<SharedSpectra>();
  std::vector<FftConvolver> users(3);
  for (std::size_t u = 0; u < users.size(); ++u) {
    ASSERT_EQ(users[u].Reset(m, kernels[u].data(), 0, partition), FftStatus::kOk);
    ASSERT_TRUE(users[u].ShareInput(input));
  }
  std::vector<Values> got(users.size());
  Values out(samples.size() + partition);
  auto pass = [&](std::size_t u, std::size_t from, std::size_t count) {
    const std::size_t ready = users[u].Process(samples.data() + from, count, out.data());
    got[u].insert(got[u].end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ready));
  };
  for (std::size_t at = 0; at < 2000; at += 50) {
    for (std::size_t u = 0; u < users.size(); ++u) pass(u, at, 50);
  }
  EXPECT_LE(input->MostHeld(), users[0].Partitions() + 1);
  pass(1, 2000, 1000);  // ahead of the one dropped
  users[0] = FftConvolver();
  pass(2, 2000, 1000);
  for (std::size_t u = 1; u < users.size(); ++u) {
    pass(u, 3000, samples.size() - 3000);
    const std::span<const double> rest = users[u].Finish();
    got[u].insert(got[u].end(), rest.begin(), rest.end());
    FftConvolver alone;
    ASSERT_EQ(alone.Reset(m, kernels[u].data(), 0, partition), FftStatus::kOk);
    SCOPED_TRACE(::testing::Message() << "user " << u);
    ExpectSameBits(got[u], Stream(alone, samples, {4096}));
  }
  EXPECT_EQ(input->Held(), 0u);
}

TEST(FftConvolverTest, ShareInputRefusesWhatCannotShare) {
  const Values kernel = WindowedSinc(299);
  const Values longer = WindowedSinc(5000);
  const auto input = std::make_shared<SharedSpectra>();
  FftConvolver empty;
  EXPECT_FALSE(empty.ShareInput(input));
  FftConvolver first, started, otherLayout;
  ASSERT_EQ(first.Reset(299, kernel.data()), FftStatus::kOk);
  ASSERT_EQ(started.Reset(299, kernel.data()), FftStatus::kOk);
  ASSERT_EQ(otherLayout.Reset(5000, longer.data()), FftStatus::kOk);
  const double sample = 1.0;
  double out[1];
  started.Process(&sample, 1, out);
  EXPECT_FALSE(started.ShareInput(input));  // its first frame is already its own
  EXPECT_TRUE(first.ShareInput(input));
  EXPECT_FALSE(first.ShareInput(input));        // counted once only
  EXPECT_FALSE(otherLayout.ShareInput(input));  // another transform length
  EXPECT_FALSE(first.ShareInput(nullptr));
  // Pieces of one length make one layout whatever M, but the tails differ,
  // and with them the numbers of the next wave's frames.
  const auto pieces = std::make_shared<SharedSpectra>();
  const Values shorter = WindowedSinc(300), longerPieces = WindowedSinc(400);
  FftConvolver m300, m400;
  ASSERT_EQ(m300.Reset(300, shorter.data(), 0, 64), FftStatus::kOk);
  ASSERT_EQ(m400.Reset(400, longerPieces.data(), 0, 64), FftStatus::kOk);
  ASSERT_EQ(m300.TransformLength(), m400.TransformLength());
  EXPECT_TRUE(m300.ShareInput(pieces));
  EXPECT_FALSE(m400.ShareInput(pieces));
  // Once a frame has been taken, a newcomer would give back frames it was
  // never counted for.
  first.Process(Values(5000, 1.0).data(), 5000, Values(5000 + first.BlockLength()).data());
  FftConvolver late;
  ASSERT_EQ(late.Reset(299, kernel.data()), FftStatus::kOk);
  EXPECT_FALSE(late.ShareInput(input));
}

// The channels of a signal share one kernel's transformed pieces: each
// gets the bits of a convolver of its own, and keeps the pieces when the
// convolver it took them from is gone or takes another kernel.
TEST(FftConvolverTest, ResetFromAnotherConvolverSharesItsKernel) {
  std::mt19937_64 rng(41);
  const Values samples = Gaussian(rng, 4000, 1.0);
  struct Case {
    std::uint32_t m;
    std::size_t partition;
  };
  for (const Case c : {Case{299, FftConvolver::kPartitionLength}, Case{700, 64}}) {
    SCOPED_TRACE(::testing::Message() << "M " << c.m << ", pieces of " << c.partition);
    const Values kernel = WindowedSinc(c.m);
    FftConvolver own;
    ASSERT_EQ(own.Reset(c.m, kernel.data(), 0, c.partition), FftStatus::kOk);
    const Values want = Stream(own, samples, {4096});
    FftConvolver copy;
    {
      FftConvolver original;
      ASSERT_EQ(original.Reset(c.m, kernel.data(), 0, c.partition), FftStatus::kOk);
      original.Process(samples.data(), 100, Values(200 + original.BlockLength()).data());
      ASSERT_EQ(copy.Reset(original), FftStatus::kOk);  // a new wave, whatever the original's
      EXPECT_EQ(copy.Partitions(), original.Partitions());
      EXPECT_EQ(copy.KernelNorm1(), original.KernelNorm1());
      const Values other = Gaussian(rng, c.m + 1, 1.0);
      ASSERT_EQ(original.Reset(c.m, other.data(), 0, c.partition), FftStatus::kOk);
    }
    ExpectSameBits(Stream(copy, samples, {77}), want);
    ASSERT_EQ(copy.Reset(copy), FftStatus::kOk);  // from itself: a new wave
    ExpectSameBits(Stream(copy, samples, {4096}), want);
  }
  FftConvolver empty, fromEmpty;
  EXPECT_EQ(fromEmpty.Reset(empty), FftStatus::kOk);
  EXPECT_EQ(fromEmpty.BlockLength(), 0u);
}

}  // namespace
}  // namespace brindlevar
