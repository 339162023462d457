// The floor under the tool's three kinds of work, each beside the project's
// own primitive on the same in-memory data:
//   parsing    1,000,000 numbers of text   std::from_chars  | ParseDouble, ReadDouble
//   formatting 5,000,000 doubles           std::to_chars    | FormatDouble
//   filtering  5 kernels x 1,000,000 samples, 300 taps
//                                          plain scalar ring | StreamConvolver::Process
// A run of the tool on the 1,000,000-sample workload parses the wave five
// times (once per kernel) and formats and filters what is measured here once,
// so five parses plus one format pass plus one filter pass is its cost with
// the file system left out: the std column gives the floor, the project column
// what the tool's own primitives reach.
//
// Each pair checks that both sides computed the same thing (a checksum of
// the values parsed, or the filtered samples bit for bit), so a fast number
// can never come from skipped work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convolution/stream_convolver.h"
#include "support/reference_kernel.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"

namespace {

constexpr std::size_t kParseCount = 1'000'000;
constexpr std::size_t kFormatCount = 5'000'000;
constexpr std::size_t kSampleCount = 1'000'000;
constexpr std::uint32_t kLength = 299;  // M: 300 taps, the workload's kernels
constexpr std::size_t kFilters = 5;
// Formatted text goes to a block this size before it is reused, as it would
// go to a file writer's buffer: the text never all sits in memory at once.
constexpr std::size_t kFormatBlock = 65536;

// The plain ring must stay scalar whatever the optimization level, or it is
// no longer the floor of the one-sample-at-a-time algorithm.
#if defined(__GNUC__) && !defined(__clang__)
#define BRINDLEVAR_SCALAR __attribute__((noinline, optimize("no-tree-vectorize")))
#else
#define BRINDLEVAR_SCALAR __attribute__((noinline))
#endif

// A few tones plus noise, like the tool's benchmark workload.
std::vector<double> Signal(std::size_t count, std::uint64_t seed) {
  constexpr double kTwoPi = 6.283185307179586;
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> x(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n);
    x[n] = 0.8 * std::sin(kTwoPi * 0.013 * t) + 0.5 * std::sin(kTwoPi * 0.19 * t) +
           0.4 * std::sin(kTwoPi * 0.37 * t) + noise(random);
  }
  return x;
}

struct WaveText {
  std::string text;                       // one number per line, "\n" ends each
  std::vector<std::string_view> numbers;  // each line without its line feed
  double checksum = 0.0;                  // sum of the numbers as from_chars reads them
};

const WaveText& Wave() {
  static const WaveText wave = [] {
    WaveText result;
    const std::vector<double> values = Signal(kParseCount, 1);
    result.text.reserve(kParseCount * 12);
    char buffer[64];
    for (double value : values) {
      const auto [end, ec] =
          std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
      result.text.append(buffer, end);
      result.text += '\n';
    }
    const char* p = result.text.data();
    const char* const end = p + result.text.size();
    while (p < end) {
      const char* const lineEnd =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      result.numbers.emplace_back(p, lineEnd - p);
      double value = 0.0;
      std::from_chars(p, lineEnd, value);
      result.checksum += value;
      p = lineEnd + 1;
    }
    return result;
  }();
  return wave;
}

// The wave text as a file, for the reader's whole path (open, read, parse).
class WaveFile {
 public:
  WaveFile()
      : path_(std::filesystem::temp_directory_path() /
              ("brindlevar-floor-bench-" + std::to_string(getpid()) + ".txt")) {
    std::ofstream(path_, std::ios::binary) << Wave().text;
  }
  ~WaveFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const WaveFile& File() {
  static const WaveFile file;
  return file;
}

const std::vector<double>& FormatValues() {
  static const std::vector<double> values = Signal(kFormatCount, 2);
  return values;
}

// Blackman-windowed sinc low-pass of M+1 taps with unit gain at zero
// frequency, peak at floor(M/2) as the tool's designer places it.
std::vector<double> LowPass(double cutoff) {
  return brindlevar::testing::ReferenceBlackmanLowPass(kLength, cutoff);
}

// The workload's five kernels: LowPass, LowPass2, HighPass, Notch, BandPass.
const std::vector<std::vector<double>>& Kernels() {
  static const std::vector<std::vector<double>> kernels = [] {
    const std::size_t half = kLength / 2;
    std::vector<double> low = LowPass(0.15);
    std::vector<double> low2 = LowPass(0.25);
    std::vector<double> high(kLength + 1), notch(kLength + 1), band(kLength + 1);
    for (std::size_t i = 0; i <= kLength; ++i) high[i] = (i == half ? 1.0 : 0.0) - low2[i];
    for (std::size_t i = 0; i <= kLength; ++i) notch[i] = low[i] + high[i];
    for (std::size_t i = 0; i <= kLength; ++i) band[i] = (i == half ? 1.0 : 0.0) - notch[i];
    return std::vector<std::vector<double>>{low, low2, high, notch, band};
  }();
  return kernels;
}

const std::vector<double>& Samples() {
  static const std::vector<double> samples = Signal(kSampleCount, 3);
  return samples;
}

// The textbook ring of M+1 partial sums: each sample adds its products into
// the slots from the read position on, wrapping once; the slot at the read
// position is then complete. Products are added oldest first, as in the
// project's convolver, so both give the same doubles.
class PlainRing {
 public:
  explicit PlainRing(std::uint32_t length) : ring_(std::size_t{length} + 1, 0.0) {}

  BRINDLEVAR_SCALAR void Process(const double* in, std::size_t count, const double* kernel,
                                 double* out) {
    const std::size_t size = ring_.size();
    double* const ring = ring_.data();
    for (std::size_t n = 0; n < count; ++n) {
      const double x = in[n];
      const std::size_t beforeWrap = size - read_;
      for (std::size_t k = 0; k < beforeWrap; ++k) ring[read_ + k] += kernel[k] * x;
      for (std::size_t k = beforeWrap; k < size; ++k) ring[k - beforeWrap] += kernel[k] * x;
      out[n] = ring[read_];
      ring[read_] = 0.0;
      read_ = read_ + 1 == size ? 0 : read_ + 1;
    }
  }

 private:
  std::vector<double> ring_;
  std::size_t read_ = 0;
};

// The plain ring's output for each kernel: what every convolver must match.
const std::vector<std::vector<double>>& Expected() {
  static const std::vector<std::vector<double>> expected = [] {
    std::vector<std::vector<double>> result;
    for (const std::vector<double>& kernel : Kernels()) {
      PlainRing ring(kLength);
      std::vector<double> out(kSampleCount);
      ring.Process(Samples().data(), kSampleCount, kernel.data(), out.data());
      result.push_back(std::move(out));
    }
    return result;
  }();
  return expected;
}

void Report(benchmark::State& state, std::size_t items, std::size_t bytes) {
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetItemsProcessed(iterations * static_cast<std::int64_t>(items));
  state.SetBytesProcessed(iterations * static_cast<std::int64_t>(bytes));
  // Shown in seconds with an SI prefix: "3.5ns" is 3.5 ns per item.
  state.counters["time_per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void CheckSum(benchmark::State& state, double sum, double expected) {
  if (sum != expected) state.SkipWithError("the values parsed differ from std::from_chars's");
}

// ---- parsing ----

void BM_Parse_FromChars(benchmark::State& state) {
  const WaveText& wave = Wave();
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    const char* p = wave.text.data();
    const char* const end = p + wave.text.size();
    while (p < end) {
      double value = 0.0;
      const auto [next, ec] = std::from_chars(p, end, value);
      sum += value;
      p = next + 1;  // the line feed
    }
    benchmark::DoNotOptimize(sum);
  }
  CheckSum(state, sum, wave.checksum);
  Report(state, kParseCount, wave.text.size());
}
BENCHMARK(BM_Parse_FromChars)->Unit(benchmark::kMillisecond);

// One call per number on text already split into lines: the parse alone,
// without the reader's search for the next number.
void BM_Parse_ParseDouble(benchmark::State& state) {
  const WaveText& wave = Wave();
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    for (std::string_view number : wave.numbers) {
      double value = 0.0;
      brindlevar::TextValueReader::ParseDouble(number, value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  CheckSum(state, sum, wave.checksum);
  Report(state, kParseCount, wave.text.size());
}
BENCHMARK(BM_Parse_ParseDouble)->Unit(benchmark::kMillisecond);

// The reader's whole path on a file in the page cache: open, read in blocks,
// find each number, parse it, close.
void BM_Parse_ReadDouble(benchmark::State& state) {
  const WaveText& wave = Wave();
  const std::string path = File().Path().string();
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    brindlevar::TextValueReader reader;
    if (!reader.Open(path.c_str())) {
      state.SkipWithError("cannot open the wave file");
      break;
    }
    for (std::size_t i = 0; i < kParseCount; ++i) {
      double value = 0.0;
      reader.ReadDouble(value);
      sum += value;
    }
    reader.Close();
    benchmark::DoNotOptimize(sum);
  }
  CheckSum(state, sum, wave.checksum);
  Report(state, kParseCount, wave.text.size());
}
BENCHMARK(BM_Parse_ReadDouble)->Unit(benchmark::kMillisecond);

// ---- formatting ----

// Formats every value followed by a line feed into a reused block; returns
// the bytes produced.
template <typename Format>
std::size_t FormatAll(const std::vector<double>& values, std::vector<char>& block, Format format) {
  char* const begin = block.data();
  char* const limit = begin + kFormatBlock;
  char* out = begin;
  std::size_t produced = 0;
  for (double value : values) {
    out = format(value, out);
    *out++ = '\n';
    if (out >= limit) {
      benchmark::DoNotOptimize(begin);
      benchmark::ClobberMemory();
      produced += static_cast<std::size_t>(out - begin);
      out = begin;
    }
  }
  benchmark::DoNotOptimize(begin);
  benchmark::ClobberMemory();
  return produced + static_cast<std::size_t>(out - begin);
}

void BM_Format_ToChars(benchmark::State& state) {
  const std::vector<double>& values = FormatValues();
  std::vector<char> block(kFormatBlock + 64);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = FormatAll(values, block, [](double value, char* out) {
      return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
    });
  }
  Report(state, kFormatCount, bytes);
}
BENCHMARK(BM_Format_ToChars)->Unit(benchmark::kMillisecond);

void BM_Format_FormatDouble(benchmark::State& state) {
  const std::vector<double>& values = FormatValues();
  std::vector<char> block(kFormatBlock + brindlevar::kMaxDoubleTextLength + 64);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = FormatAll(values, block, [](double value, char* out) {
      return out + brindlevar::FormatDouble(value, out);
    });
  }
  Report(state, kFormatCount, bytes);
}
BENCHMARK(BM_Format_FormatDouble)->Unit(benchmark::kMillisecond);

// Random bit patterns: every exponent of a double equally often, so the
// decade, the notation and the digit count change from one value to the next.
const std::vector<double>& RandomBitValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(4);
    std::vector<double> result(kFormatCount);
    for (double& value : result) value = std::bit_cast<double>(random());
    return result;
  }();
  return values;
}

void BM_Format_FormatDouble_RandomBits(benchmark::State& state) {
  const std::vector<double>& values = RandomBitValues();
  std::vector<char> block(kFormatBlock + brindlevar::kMaxDoubleTextLength + 64);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = FormatAll(values, block, [](double value, char* out) {
      return out + brindlevar::FormatDouble(value, out);
    });
  }
  Report(state, kFormatCount, bytes);
}
BENCHMARK(BM_Format_FormatDouble_RandomBits)->Unit(benchmark::kMillisecond);

// ---- filtering ----

void BM_Convolve_PlainRing(benchmark::State& state) {
  const std::vector<double>& samples = Samples();
  std::vector<double> out(kSampleCount);
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFilters; ++f) {
      PlainRing ring(kLength);
      ring.Process(samples.data(), kSampleCount, Kernels()[f].data(), out.data());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  Report(state, kFilters * kSampleCount, kFilters * kSampleCount * sizeof(double));
}
// A pass over the five kernels takes most of a second: a longer minimum
// time gives more than one iteration to average.
BENCHMARK(BM_Convolve_PlainRing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ConvolveInBlocks(std::size_t block, std::size_t filter, std::vector<double>& out) {
  brindlevar::StreamConvolver convolver;
  convolver.Reset(kLength);
  const double* const in = Samples().data();
  const double* const kernel = Kernels()[filter].data();
  for (std::size_t done = 0; done < kSampleCount; done += block) {
    const std::size_t n = std::min(block, kSampleCount - done);
    convolver.Process(in + done, n, kernel, out.data() + done);
  }
}

// Argument: samples per Process call. 4096 is the tool's --buffered block;
// 1 is its default mode, which filters each sample as soon as it is read.
void ConvolveAll(benchmark::State& state, std::size_t block) {
  std::vector<double> out(kSampleCount);
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFilters; ++f) {
      ConvolveInBlocks(block, f, out);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  // Checked after the timing, once per kernel, so the check costs no time.
  for (std::size_t f = 0; f < kFilters; ++f) {
    ConvolveInBlocks(block, f, out);
    if (std::memcmp(out.data(), Expected()[f].data(), kSampleCount * sizeof(double)) != 0) {
      state.SkipWithError("filtered samples differ from the plain ring's");
      break;
    }
  }
  Report(state, kFilters * kSampleCount, kFilters * kSampleCount * sizeof(double));
}

void BM_Convolve_StreamConvolver(benchmark::State& state) {
  ConvolveAll(state, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_Convolve_StreamConvolver)
    ->ArgName("block")
    ->Arg(4096)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The block sums alone on each register width (4096-sample blocks), checked
// bit for bit like the above. Arguments: 0 SSE2, 1 AVX, 2 AVX-512; a width
// the processor lacks is reported as skipped.
void BM_Convolve_BlockPath(benchmark::State& state) {
  using brindlevar::detail::BlockVectors;
  const auto wanted = static_cast<BlockVectors>(state.range(0));
  const BlockVectors previous = brindlevar::detail::SetBlockVectors(wanted);
  if (brindlevar::detail::UsedBlockVectors() != wanted) {
    brindlevar::detail::SetBlockVectors(previous);
    state.SkipWithError("the processor lacks these registers");
    return;
  }
  ConvolveAll(state, 4096);
  brindlevar::detail::SetBlockVectors(previous);
}
BENCHMARK(BM_Convolve_BlockPath)
    ->ArgNames({"path"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
