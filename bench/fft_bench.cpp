// Direct against block FFT convolution, per sample, as the kernel grows.
//
//   BM_Direct/M          StreamConvolver::Process, the tool's direct path
//   BM_Fft/M             FftConvolver::Process with its default block length
//   BM_FftBlockRatio/M/s FftConvolver with the transform length
//                        bit_ceil(M+1) << s, that is about (2^s - 1) block
//                        samples per tap: the sweep behind
//                        FftConvolver::kBlockPerTap and kMinTransformLength
//   BM_FftPartition/M/p  FftConvolver with the kernel cut into pieces of
//                        P = 2^p taps (a frequency-domain delay line of
//                        ceil((M+1)/P) spectra): the sweep behind
//                        FftConvolver::kPartitionLength
//
// Both convolvers take the wave in calls of 4096 samples, as the tool's
// buffered mode hands them out, and run steadily (no Finish inside the
// timing). The ns_per_sample counter is the figure to compare. The machine is
// shared, so run with repetitions and read the medians:
//
//   fft_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//             --benchmark_filter='BM_(Direct|Fft)/'
//   fft_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//             --benchmark_filter=BM_FftBlockRatio
//   fft_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//             --benchmark_filter=BM_FftPartition
//
// Before timing, each FFT benchmark checks its first outputs against the
// direct ones within FftConvolver's error bound, so a fast figure cannot
// come from a wrong result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "convolution/fft_convolver.h"
#include "convolution/stream_convolver.h"

namespace {

using brindlevar::FftConvolver;
using brindlevar::FftStatus;
using brindlevar::StreamConvolver;

// Samples per Process call: the tool's buffered block.
constexpr std::size_t kCall = 4096;

// A few tones plus noise, like the tool's benchmark workload.
std::vector<double> Signal(std::size_t count, std::uint64_t seed) {
  constexpr double kTwoPi = 6.283185307179586;
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    x[i] = 0.8 * std::sin(kTwoPi * 0.013 * t) + 0.5 * std::sin(kTwoPi * 0.19 * t) + noise(random);
  }
  return x;
}

// A Blackman-windowed sinc low-pass at 0.15 cycles per sample, M+1 taps.
std::vector<double> Kernel(std::uint32_t length) {
  constexpr double kPi = 3.141592653589793;
  std::vector<double> h(std::size_t{length} + 1);
  const double half = length / 2;
  double sum = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const double t = static_cast<double>(i) - half;
    const double sinc = t == 0.0 ? 2 * kPi * 0.15 : std::sin(2 * kPi * 0.15 * t) / t;
    const double x = length == 0 ? 0.0 : static_cast<double>(i) / length;
    const double w =
        length == 0 ? 1.0 : 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
    h[i] = sinc * w;
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

void SetPerSample(benchmark::State& state, std::size_t samples) {
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(samples));
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(samples) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Direct(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  // Enough samples to fill the ring many times over, few enough that one
  // iteration of the longest kernel stays under a second.
  const std::size_t samples = length > 8191 ? 8192 : 65536;
  const std::vector<double> x = Signal(samples, 1);
  const std::vector<double> h = Kernel(length);
  std::vector<double> y(kCall);
  StreamConvolver convolver;
  if (!convolver.Reset(length)) {
    state.SkipWithError("Reset failed");
    return;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < samples; i += kCall) {
      const std::size_t n = std::min(kCall, samples - i);
      convolver.Process(x.data() + i, n, h.data(), y.data());
      benchmark::DoNotOptimize(y.data());
    }
    benchmark::ClobberMemory();
  }
  SetPerSample(state, samples);
}

// Streams `samples` through the convolver in kCall pieces, checking the
// first outputs against the direct convolution once, before the timing.
void RunFft(benchmark::State& state, std::uint32_t length, std::size_t transformLength,
            std::size_t partitionLength = FftConvolver::kPartitionLength) {
  const std::vector<double> h = Kernel(length);
  FftConvolver convolver;
  if (convolver.Reset(length, h.data(), transformLength, partitionLength) != FftStatus::kOk) {
    state.SkipWithError("Reset failed");
    return;
  }
  // At least four blocks per iteration, so the block's fixed costs are
  // spread as in a long run.
  const std::size_t samples = std::max<std::size_t>(65536, 4 * convolver.BlockLength());
  const std::vector<double> x = Signal(samples, 1);
  std::vector<double> y(kCall + convolver.BlockLength());

  {
    const std::size_t checked = std::min<std::size_t>(samples, 2048);
    StreamConvolver direct;
    direct.Reset(length);
    std::vector<double> want(checked);
    direct.Process(x.data(), checked, h.data(), want.data());
    std::vector<double> got(checked + convolver.BlockLength());
    std::size_t ready = convolver.Process(x.data(), checked, got.data());
    ready += convolver.Flush(got.data() + ready);
    for (std::size_t n = 0; n < checked; ++n) {
      if (!(std::fabs(got[n] - want[n]) <= 2 * convolver.OutputErrorBound(x, n))) {
        state.SkipWithError("FFT output outside the error bound");
        return;
      }
    }
    convolver.Finish();
  }

  for (auto _ : state) {
    for (std::size_t i = 0; i < samples; i += kCall) {
      const std::size_t n = std::min(kCall, samples - i);
      benchmark::DoNotOptimize(convolver.Process(x.data() + i, n, y.data()));
    }
    benchmark::ClobberMemory();
  }
  SetPerSample(state, samples);
  state.counters["block"] = static_cast<double>(convolver.BlockLength());
  state.counters["pieces"] = static_cast<double>(convolver.Partitions());
}

void BM_Fft(benchmark::State& state) {
  RunFft(state, static_cast<std::uint32_t>(state.range(0)), 0);
}

void BM_FftBlockRatio(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  const std::size_t transformLength = std::bit_ceil(std::size_t{length} + 1) << state.range(1);
  // The kernel in one piece, however long: the sweep is over one frame's
  // transform length.
  RunFft(state, length, transformLength, FftConvolver::kMaxTransformLength / 2);
}

void BM_FftPartition(benchmark::State& state) {
  RunFft(state, static_cast<std::uint32_t>(state.range(0)), 0, std::size_t{1} << state.range(1));
}

void CrossoverLengths(benchmark::internal::Benchmark* b) {
  for (std::int64_t m = 63; m <= 65535; m = 2 * m + 1) b->Arg(m);
}

void RatioSweep(benchmark::internal::Benchmark* b) {
  for (std::int64_t m : {63, 255, 1023, 4095, 16383, 65535, 262143, 1048575}) {
    for (int shift = 1; shift <= 6; ++shift) {
      // Above 2^23 doubles (64 MB) an array costs more memory than any
      // speed it might buy.
      if ((std::bit_ceil(static_cast<std::uint64_t>(m) + 1) << shift) > (1u << 23)) break;
      b->Args({m, shift});
    }
  }
}

BENCHMARK(BM_Direct)->Apply(CrossoverLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft)->Apply(CrossoverLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftBlockRatio)->Apply(RatioSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftPartition)
    ->ArgsProduct({{16383, 65535, 262143, 1048575}, {10, 11, 12, 13, 14, 15, 16}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
