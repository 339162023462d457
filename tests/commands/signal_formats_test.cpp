// `filter` on signal files of every format, run as the built tool: channels
// kept, the rate of an audio file used for Hz, clipping counted, segments
// joined equal to the whole, and every bad input refused with one line.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "signalio/signal_files.h"
#include "support/reference_text.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The samples' memory as it stands: eight bytes each in the host's byte order, with no header. A
// raw file made from this says nothing of its channel count, so the tests that store two or more
// channels also pass --channels.
std::string F64Bytes(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

// Frames x channels of a deterministic signal, inside full scale.
std::vector<double> Signal(std::size_t frames, std::size_t channels) {
  std::vector<double> values;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      // Values are interleaved, channel after channel within a frame. Channel c's sine runs c + 1
      // times as fast, so swapped or mixed channels would show. The two amplitudes add up to at
      // most 0.5.
      values.push_back(0.4 * std::sin(0.05 * static_cast<double>(f) * static_cast<double>(c + 1)) +
                       0.1 * std::cos(1.3 * static_cast<double>(f)));
    }
  }
  return values;
}

// A WAV written by libsndfile itself: float samples, or 16-bit PCM (then
// the values must be multiples of 2^-15 from -1 to just below 1).
void WriteWav(const std::string& path, const std::vector<double>& values, int channels, int rate,
              int subtype = SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from this helper only, so the calling test goes on and fails later on the
  // absent file. No handle exists yet, hence the null argument, which asks libsndfile for the
  // error of the failed open.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // sf_writef_* counts frames, not samples: 6000 values in two channels are 3000 frames.
  const auto frames = static_cast<sf_count_t>(values.size()) / channels;
  if (subtype == SF_FORMAT_FLOAT) {
    sf_writef_double(file, values.data(), frames);
  } else {
    // libsndfile's own scaling of doubles to PCM is not the inverse of its
    // reading; integers at full scale are exact.
    std::vector<int> levels;
    // Scaling by 2^31 puts the sample in the top bits of an int, of which 16-bit PCM keeps the
    // upper half: 0.75 becomes 0x60000000 and is stored as 0x6000, or 24576/32768. The value 1.0
    // would be 2^31, one more than an int holds, hence the limit just below 1.
    for (const double value : values) levels.push_back(static_cast<int>(std::ldexp(value, 31)));
    sf_writef_int(file, levels.data(), frames);
  }
  sf_close(file);
}

// An audio file of another format, written by libsndfile itself.
void WriteAudio(const std::string& path, const std::vector<double>& values, int format) {
  // Mono at 8000 Hz in every case. Unlike WriteWav, the caller passes the container and the sample
  // coding together in format.
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_double(file, values.data(), static_cast<sf_count_t>(values.size()));
  sf_close(file);
}

// An AIFF file of `aiff`'s bytes with its COMM chunk's rate set to `rate`
// (an 80-bit extended float, which can hold what libsndfile cannot).
std::string WithAiffRate(std::string aiff, double rate) {
  // Past the chunk's name and size (4 + 4 bytes) come the channel count, frame count and sample
  // size (2 + 4 + 2 bytes); the rate starts after those.
  const std::size_t at = aiff.find("COMM") + 8 + 8;
  std::string bytes(10, '\0');
  // Ten zero bytes already are the extended float 0. Going through the branch for 0 would store a
  // nonzero biased exponent beside an empty mantissa.
  if (rate != 0.0) {
    int exponent = 0;
    const double fraction = std::frexp(rate, &exponent);  // [0.5, 1)
    // frexp gives a fraction in [0.5, 1), while the extended format counts its significand from 1,
    // so the exponent drops by one before the bias 16383 is added. For 8000 = 0.9765625 x 2^13
    // this is 12 + 16383 = 16395, or 0x400B.
    const auto biased = static_cast<unsigned>(exponent - 1 + 16383);
    // The format stores its leading 1 bit explicitly. A fraction of at least 0.5 sets the top bit,
    // and one below 1 keeps the product within 64 bits; 8000 gives 0xFA followed by zeros.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    bytes[0] = static_cast<char>(biased >> 8);
    bytes[1] = static_cast<char>(biased & 0xFF);
    // AIFF is big-endian, so the mantissa's highest byte goes first.
    for (std::size_t i = 0; i < 8; ++i) bytes[2 + i] = static_cast<char>(mantissa >> (56 - 8 * i));
  }
  // Ten bytes replace ten bytes, so the chunk sizes in the file still hold.
  return aiff.replace(at, 10, bytes);
}

// A usage error: exit status 2, one line holding every text of `expected`,
// then the hint at filter's help.
::testing::AssertionResult FailedAsUsage(const ToolResult& result,
                                         const std::vector<std::string>& expected) {
  // The leading newline is the one that ends the message. Comparing everything from the first
  // newline on with this text therefore also proves that no further line was printed.
  const std::string hint = "\nTry 'brindlevar filter --help' for more information.\n";
  const std::size_t end = result.err.find('\n');
  const bool shaped = result.exitStatus == 2 && result.out.empty() &&
                      result.err.rfind("brindlevar: ", 0) == 0 && result.err.substr(end) == hint;
  if (!shaped) return ::testing::AssertionFailure() << "not a usage error: " << result.err;
  for (const std::string& text : expected) {
    // The search stops at the end of the first line, so a text that occurs only in the help hint
    // does not count as found.
    if (result.err.substr(0, end).find(text) == std::string::npos) {
      return ::testing::AssertionFailure() << "no '" << text << "' in " << result.err;
    }
  }
  return ::testing::AssertionSuccess();
}

// The full convolution of every channel with kernel, summed in long double.
std::vector<double> Convolve(const std::vector<double>& x, std::size_t channels,
                             const std::vector<double>& h) {
  const std::size_t frames = x.size() / channels;
  // N frames and T coefficients give N + T - 1 output frames: 3000 frames through 5 coefficients
  // make 3004, or 6008 values in two channels.
  std::vector<double> y((frames + h.size() - 1) * channels);
  for (std::size_t n = 0; n < frames + h.size() - 1; ++n) {
    for (std::size_t c = 0; c < channels; ++c) {
      long double sum = 0;
      for (std::size_t k = 0; k < h.size(); ++k) {
        // Samples before the first frame and after the last count as zero. The test n >= k has to
        // come first, because n - k is unsigned and would wrap to a huge index.
        if (n >= k && n - k < frames)
          sum += static_cast<long double>(h[k]) * x[(n - k) * channels + c];
      }
      // The sum is rounded to double once, here, so the reference carries less rounding error than
      // a sum kept in double.
      y[n * channels + c] = static_cast<double>(sum);
    }
  }
  return y;
}

// Gives every test a folder of its own in which the tool runs. Tests name files relative to it on
// the command line and reach the same files through Path. TMPDIR points there too.
class SignalFormatsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  ToolResult Filter(const Args& args) const {
    Args all = {"filter"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(dir_.path(), all, ChildSetup().WithEnvironment("TMPDIR", dir_.path().string()));
  }
  // The same with the bytes of file `name` on standard input, through a
  // pipe (which cannot seek).
  ToolResult FilterFromPipe(const Args& args, const std::string& name) const {
    int ends[2];
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(pipe(ends), 0);
    const std::string bytes = ReadFile(Path(name));
    // Small files: the pipe holds them whole before the tool starts.
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write end has to be closed before the tool starts. While any copy of it stays open, a
    // reader of the pipe waits for more bytes instead of seeing the end of the input.
    close(ends[1]);
    Args all = {"filter"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolResult result =
        RunTool(dir_.path(), all,
                ChildSetup().WithEnvironment("TMPDIR", dir_.path().string()).WithStdin(ends[0]));
    // The read end is kept open until the run is over, since the tool takes its standard input
    // from it.
    close(ends[0]);
    return result;
  }
  // A kernel file of these coefficients, written with 17 digits so that
  // they read back exactly.
  std::string Kernel(const std::vector<double>& h) const {
    // Each call replaces kernel.txt. Several tests rely on this and name kernel.txt directly in a
    // later run to use the same coefficients again.
    std::string text;
    for (const double value : h) text += WidenedPrintfG(value, 17) + "\n";
    return dir_.Write("kernel.txt", text);
  }
  // The caller states the format and the channel count; a raw file such as the f32 output has no
  // header to take them from.
  ReadSignal Read(const std::string& name, SignalFormat format, std::size_t channels = 1) const {
    return ReadWholeSignal({Path(name), format, channels}, 4096);
  }

  // GoogleTest builds a new fixture object for each test, so files of one test are not seen by
  // another.
  TempDir dir_;
};

// Five unequal coefficients, not symmetric, so a reversed kernel would give other values. Their
// magnitudes add up to 1.2375; with Signal's peak of 0.5 the output stays below 0.62, and integer
// formats do not clip it.
const std::vector<double> kSmallKernel = {0.25, 0.5, -0.125, 0.0625, 0.3};

TEST_F(SignalFormatsTest, EveryChannelIsFilteredIntoTheFormatAskedFor) {
  const std::vector<double> x = Signal(3000, 2);
  WriteWav(Path("in.wav"), x, 2, 8000);
  // The same signal in double precision. The WAV holds it rounded to float, so only the rows that
  // read this file can be held to 1e-9 or 1e-15.
  dir_.Write("in.f64", F64Bytes(x));
  const std::string kernel = Kernel(kSmallKernel);
  // All rows are compared with the full convolution. The audio outputs therefore ask for --full,
  // which the other formats do not need.
  const std::vector<double> expected = Convolve(x, 2, kSmallKernel);
  const struct {
    Args args;
    // Empty when the row writes to standard output.
    const char* output;
    SignalFormat format;
    SampleType type;
    // Zero where the output format stores no sampling rate.
    double rate;
    // Largest absolute error allowed, set by the coarser of input and output. A 24-bit step is
    // about 1.2e-7, hence 1e-6 for flac; a 32-bit step is about 4.7e-10, hence 1e-9 for aiff.
    double tolerance;
  } cases[] = {
      {{"-i", "in.wav", "-o", "out.wav", "--full"},
       "out.wav",
       SignalFormat::kWav,
       SampleType::kFloat,
       8000,
       1e-7},
      {{"-i", "in.wav", "-o", "out.flac", "--full"},
       "out.flac",
       SignalFormat::kFlac,
       SampleType::kPcm24,
       8000,
       1e-6},
      {{"-i", "in.wav", "-o", "out.npy", "--out-type", "double"},
       "out.npy",
       SignalFormat::kNpy,
       SampleType::kDouble,
       0,
       1e-7},
      {{"-i", "in.f64", "--channels", "2", "-o", "out.npy"},
       "out.npy",
       SignalFormat::kNpy,
       SampleType::kDouble,
       0,
       1e-15},
      {{"-i", "in.f64", "--channels", "2", "-o", "out.aiff", "--rate", "22050", "--out-type",
        "pcm32", "--full"},
       "out.aiff",
       SignalFormat::kAiff,
       SampleType::kPcm32,
       22050,
       1e-9},
      {{"-i", "in.f64", "--channels", "2", "-o", "out.csv", "--digits", "17"},
       "out.csv",
       SignalFormat::kCsv,
       SampleType::kText,
       0,
       1e-15},
      {{"-i", "in.f64", "--channels", "2", "-o", "-", "--out-format", "f32"},
       "",
       SignalFormat::kF32,
       SampleType::kFloat,
       0,
       1e-7},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--kernel", kernel});
    const ToolResult result = Filter(args);
    ASSERT_EQ(result.exitStatus, 0) << c.args[3] << ": " << result.err;
    std::string output = c.output;
    // Standard output is saved to a file so that the same reader can check it.
    if (output.empty()) output = dir_.Write("stdout.f32", result.out);
    const ReadSignal read = Read(output, c.format, 2);
    ASSERT_TRUE(read.outcome.ok) << output << ": " << read.outcome.message;
    EXPECT_EQ(read.info.channels, 2u) << output;
    EXPECT_EQ(read.info.rate, c.rate) << output;
    if (c.type != SampleType::kText) {
      EXPECT_EQ(read.info.type, c.type) << output;
    }
    // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
    // length of expected.
    ASSERT_EQ(read.values.size(), expected.size()) << output;
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::fabs(read.values[i] - expected[i]));
    }
    EXPECT_LT(worst, c.tolerance) << output;
  }
}

// An audio output has its input's length and no delay, unless --full asks
// for the whole convolution; every other format keeps the full one.
TEST_F(SignalFormatsTest, AnAudioOutputKeepsItsInputsLengthUnlessFullIsAsked) {
  const std::vector<double> x = Signal(3000, 2);
  WriteWav(Path("in.wav"), x, 2, 8000);
  const std::string kernel = Kernel(kSmallKernel);
  const std::vector<double> full = Convolve(x, 2, kSmallKernel);
  // Five coefficients give half = 2: alignment drops the first 2 frames of the full output and
  // keeps the next 3000. In two interleaved channels those are the values from 4 up to, but not
  // including, 6004 of the 6008.
  const std::size_t half = (kSmallKernel.size() - 1) / 2;
  const std::vector<double> aligned(full.begin() + static_cast<long>(2 * half),
                                    full.begin() + static_cast<long>(2 * (half + 3000)));
  const struct {
    const char* output;
    const char* option;  // "" for none
    SignalFormat format;
    bool aligned;
    double tolerance;  // 0: a lossy format, only the length is checked
  } cases[] = {
      {"out.wav", "", SignalFormat::kWav, true, 1e-7},
      {"out.flac", "", SignalFormat::kFlac, true, 1e-6},
      {"out.aiff", "", SignalFormat::kAiff, true, 1e-6},
      {"out.ogg", "", SignalFormat::kOgg, true, 0},
      {"out.wav", "--align", SignalFormat::kWav, true, 1e-7},
      {"out.wav", "--full", SignalFormat::kWav, false, 1e-7},
      {"out.ogg", "--full", SignalFormat::kOgg, false, 0},
      {"out.npy", "", SignalFormat::kNpy, false, 1e-7},
      {"out.csv", "", SignalFormat::kCsv, false, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.option);
    Args args = {"--kernel", kernel, "-i", "in.wav", "-o", c.output};
    // An empty option has to be left out, or the tool would receive an empty argument.
    if (*c.option != '\0') args.push_back(c.option);
    const ToolResult result = Filter(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const ReadSignal read = Read(c.output, c.format, 2);
    ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
    const std::vector<double>& expected = c.aligned ? aligned : full;
    ASSERT_EQ(read.values.size(), expected.size());
    // The length has been checked by now; for Ogg Vorbis the values cannot be expected to match.
    if (c.tolerance == 0) continue;
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::fabs(read.values[i] - expected[i]));
    }
    EXPECT_LT(worst, c.tolerance);
  }
  const ToolResult both =
      Filter({"--kernel", kernel, "-i", "in.wav", "-o", "out.wav", "--full", "--align"});
  EXPECT_TRUE(FailedAsUsage(both, {"--full and --align"}));
}

TEST_F(SignalFormatsTest, AFrequencyInHzTakesTheRateOfTheAudioFile) {
  WriteWav(Path("in.wav"), Signal(2000, 1), 1, 8000);
  // The reference kernel is designed with the rate stated outright. The run that writes hz.wav
  // gives no --rate, so it can match the reference only by taking 8000 Hz from in.wav: 300 Hz is
  // then 0.0375 and 0.6 kHz is 0.075 cycles per sample.
  ASSERT_EQ(RunTool(dir_.path(), {"design", "bandpass", "--length", "64", "--band", "300:600",
                                  "--rate", "8000", "-o", "bp.txt"})
                .exitStatus,
            0);
  ASSERT_EQ(Filter({"--kernel", "bp.txt", "-i", "in.wav", "-o", "ref.wav"}).exitStatus, 0);
  const ToolResult hz = Filter(
      {"bandpass", "--length", "64", "--band", "300Hz:0.6kHz", "-i", "in.wav", "-o", "hz.wav"});
  ASSERT_EQ(hz.exitStatus, 0) << hz.err;
  EXPECT_EQ(ReadFile(Path("hz.wav")), ReadFile(Path("ref.wav")));

  // A text file carries no rate, so the same kind of cutoff has to be refused, with a message that
  // names both the value and the option that would help. The first line is the count N = 2, the
  // index of the last of three samples.
  dir_.Write("in.txt", "2\n1\n2\n3\n");
  EXPECT_TRUE(FailedAsUsage(
      Filter({"lowpass", "--length", "8", "--cutoff", "300Hz", "-i", "in.txt", "-o", "out.txt"}),
      {"300Hz", "--rate"}));
  EXPECT_FALSE(fs::exists(Path("out.txt")));
}

TEST_F(SignalFormatsTest, IntegerSamplesBeyondFullScaleAreClippedWithOneWarning) {
  // The kernel doubles each sample: 0.75 and -0.75 become 1.5 and -1.5 and are clipped, while 0.25
  // becomes 0.5 and fits. That makes the two samples of the warning.
  WriteWav(Path("in.wav"), {0.75, -0.75, 0.25, 0.0}, 1, 8000, SF_FORMAT_PCM_16);
  const ToolResult result =
      Filter({"--kernel", Kernel({2.0, 0.0, 0.0}), "-i", "in.wav", "-o", "out.wav", "--full"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Comparing the whole of standard error shows that the clipped samples share one warning.
  EXPECT_EQ(result.err,
            "brindlevar: warning: out.wav: 2 samples were beyond full scale and clipped (pcm16); "
            "scale the input down or write --out-type float\n");
  const ReadSignal read = Read("out.wav", SignalFormat::kWav);
  ASSERT_TRUE(read.outcome.ok);
  // No --out-type was given: the output has taken the 16-bit type of its input.
  EXPECT_EQ(read.info.type, SampleType::kPcm16);
  // 16-bit PCM reaches -1 but only 32767/32768 upwards, so the two clipped values differ in size.
  // Four samples through three coefficients give six outputs, the last two zero.
  EXPECT_EQ(read.values, (std::vector<double>{32767.0 / 32768, -1.0, 0.5, 0, 0, 0}));
  // A float output can hold 1.5, so the same run has nothing to warn about.
  EXPECT_EQ(
      Filter({"--kernel", "kernel.txt", "-i", "in.wav", "-o", "f.wav", "--out-type", "float"}).err,
      "");
}

TEST_F(SignalFormatsTest, ConsecutiveRangesJoinToTheWholeOutputByteForByte) {
  dir_.Write("in.f64", F64Bytes(Signal(5000, 2)));
  std::vector<double> h;
  // 301 coefficients, so the full output is 300 frames longer than the input, and alignment drops
  // 150 frames at the start.
  for (int k = 0; k <= 300; ++k) h.push_back(std::sin(0.3 * k) / (k + 2));
  const std::string kernel = Kernel(h);
  for (const bool align : {false, true}) {
    // The method is fixed because the comparison is exact: rounding in an FFT can depend on where
    // its blocks begin, which differs between a part and the whole.
    const Args common = {"--kernel",   kernel, "-i",       "in.f64",
                         "--channels", "2",    "--method", "direct"};
    Args whole = common;
    whole.insert(whole.end(), {"-o", "whole.f64"});
    if (align) whole.push_back("--align");
    ASSERT_EQ(Filter(whole).exitStatus, 0);
    std::string joined;
    // B is excluded, so each range starts where the one before it ends. The last has no B and runs
    // to the end of the output: 150 + 2849 + 301 + 2000 = 5300 frames in full, or 1700 in the last
    // part and 5000 in all when aligned.
    for (const char* range : {"0:150", "150:2999", "2999:3300", "3300:"}) {
      Args part = common;
      part.insert(part.end(), {"--range", range, "-o", "part.f64"});
      if (align) part.push_back("--align");
      const ToolResult result = Filter(part);
      ASSERT_EQ(result.exitStatus, 0) << range << ": " << result.err;
      // Raw f64 has no header, so the parts can simply be appended. Each must be read before the
      // next run replaces part.f64.
      joined += ReadFile(Path("part.f64"));
    }
    EXPECT_EQ(joined, ReadFile(Path("whole.f64"))) << (align ? "aligned" : "full");
    // Two channels of eight bytes: 84800 bytes in full, 80000 aligned. Without this, parts and
    // whole that were short in the same way would pass.
    EXPECT_EQ(ReadFile(Path("whole.f64")).size(), (align ? 5000u : 5300u) * 2 * 8);
  }
}

TEST_F(SignalFormatsTest, TheBytesDoNotDependOnTheNumberOfThreads) {
  dir_.Write("in.f64", F64Bytes(Signal(20000, 5)));
  for (const char* method : {"direct", "fft"}) {
    // Reset for each method, since direct sums and the FFT may round differently. The run with one
    // job sets the bytes that 2 and 5 jobs must repeat.
    std::string first;
    for (const char* jobs : {"1", "2", "5"}) {
      const ToolResult result =
          Filter({"lowpass", "--length", "200", "--cutoff", "0.1", "-i", "in.f64", "--channels",
                  "5", "--jobs", jobs, "--method", method, "-o", "out.f64"});
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      const std::string bytes = ReadFile(Path("out.f64"));
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first) << method << " with " << jobs << " jobs";
    }
  }
}

TEST_F(SignalFormatsTest, AutoPicksByMeasuredSpeedForBinaryOutputsOnly) {
  dir_.Write("in.f64", F64Bytes(Signal(9000, 1)));
  dir_.Write(
      "in.txt", "8999\n" + [] {
        std::string text;
        for (const double value : Signal(9000, 1)) text += WidenedPrintfG(value, 6) + "\n";
        return text;
      }());
  // The method is part of the output's name, so runs on one input do not replace each other's
  // files, and the extension makes the output text or binary like the input.
  auto run = [&](const std::string& input, const std::string& method) {
    const std::string output = "out-" + method + (input == "in.txt" ? ".txt" : ".f64");
    EXPECT_EQ(Filter({"lowpass", "--length", "400", "--cutoff", "0.1", "-i", input, "--method",
                      method, "-o", output})
                  .exitStatus,
              0);
    return ReadFile(Path(output));
  };
  EXPECT_EQ(run("in.f64", "auto"), run("in.f64", "fft"));
  // Shows that the two methods can be told apart by their bytes here; otherwise the equality above
  // would not prove which one auto chose.
  EXPECT_NE(run("in.f64", "direct"), run("in.f64", "fft"));
  EXPECT_EQ(run("in.txt", "auto"), run("in.txt", "direct"));
}

TEST_F(SignalFormatsTest, ATimeColumnIsKeptBesideItsFilteredValues) {
  dir_.Write("tv.csv", "time,value\n0.000,1\n0.001,2\n0.002,4\n0.003,8\n0.004,16\n");
  // The third coefficient is zero but counts towards the length: three give H = 1, where two would
  // give H = 0. The last row is (16 + 0) / 2 = 8, as the signal counts as zero past its end.
  const ToolResult kept =
      Filter({"--kernel", Kernel({0.5, 0.5, 0.0}), "-i", "tv.csv", "-o", "kept.csv", "--column",
              "value", "--keep-columns", "--align", "--lf"});
  ASSERT_EQ(kept.exitStatus, 0) << kept.err;
  // H = 1: the output beside time n is y[n+1] = (x[n] + x[n+1]) / 2, in
  // step with the input; the time column keeps its text.
  EXPECT_EQ(ReadFile(Path("kept.csv")),
            "time,value\n0.000,1.5\n0.001,3\n0.002,6\n0.003,12\n0.004,8\n");
  // The same column chosen by number. Without --keep-columns the output holds just that column,
  // still under its header name.
  ASSERT_EQ(Filter({"--kernel", "kernel.txt", "-i", "tv.csv", "-o", "one.csv", "--column", "2",
                    "--align", "--lf"})
                .exitStatus,
            0);
  EXPECT_EQ(ReadFile(Path("one.csv")), "value\n1.5\n3\n6\n12\n8\n");
}

TEST_F(SignalFormatsTest, EveryBadInputIsRefusedWithOneLineAndNothingWritten) {
  WriteWav(Path("good.wav"), Signal(1000, 2), 2, 8000, SF_FORMAT_PCM_16);
  const std::string wav = ReadFile(Path("good.wav"));
  // The header still promises 4000 bytes of samples. Dropping 501, an odd number, also ends the
  // file in the middle of a 16-bit sample.
  dir_.Write("cut.wav", wav.substr(0, wav.size() - 501));
  // numpy.save's layout: a 118-byte dictionary, padded, after 10 bytes.
  std::string dict = "{'descr': '<i2', 'fortran_order': False, 'shape': (2,), }";
  // 117 characters and the newline make 118, the 0x76 in the header's length field; with the 10
  // bytes before it the data starts at 128, a multiple of 64. The file is well formed, so only its
  // integer type is left to refuse.
  dict.resize(117, ' ');
  dir_.Write("int.npy",
             std::string("\x93NUMPY\x01\x00\x76\x00", 10) + dict + "\n" + std::string(4, '\0'));
  // 24 bytes: three frames of one channel, but one and a half frames when --channels 2 is given.
  // Rows that need an input without a rate use it as one channel.
  dir_.Write("odd.f64", F64Bytes({1, 2, 3}));
  dir_.Write("missing.csv", "t,v\n0,1\n1\n");
  dir_.Write("word.csv", "t,v\n0,1\n1,abc\n");
  // 128 bytes: a header whose shape names 2^31 channels and no frames.
  std::string wide = "{'descr': '<f8', 'fortran_order': False, 'shape': (0, 2147483648), }";
  // With no frames, the header agrees with a file that holds no data, so the size gives no reason
  // to refuse it; the channel count has to.
  wide.resize(117, ' ');
  dir_.Write("channels.npy", std::string("\x93NUMPY\x01\x00\x76\x00", 10) + wide + "\n");
  std::string row = "0";
  for (int c = 1; c < 1100; ++c) row += ",0";
  dir_.Write("columns.csv", row + "\n");
  dir_.Write("twice.csv", "a,a\n1,2\n");
  dir_.Write("break.csv", "t,\"v\nw\"\n0,1\n");
  WriteAudio(Path("good.aiff"), Signal(100, 1), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  dir_.Write("rate0.aiff", WithAiffRate(ReadFile(Path("good.aiff")), 0.0));
  dir_.Write("rate1e30.aiff", WithAiffRate(ReadFile(Path("good.aiff")), 1e30));
  // Valid in itself: the row that uses it fails because the file comes through a pipe.
  WriteAudio(Path("good.flac"), Signal(100, 1), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  WriteAudio(Path("long.ogg"), Signal(100000, 1), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  dir_.Write("cut.ogg", ReadFile(Path("long.ogg")).substr(0, 5000));
  const std::string kernel = Kernel(kSmallKernel);
  const struct {
    Args args;
    // 1 for a file that cannot be used, 2 for a command line that asks for something impossible.
    // This also selects the shape of message checked below.
    int status;
    std::vector<std::string> message;
    const char* pipedInput = nullptr;  // given on standard input through a pipe
  } cases[] = {
      {{"-i", "channels.npy", "-o", "out.npy"},
       1,
       {"channels.npy: shape (0, 2147483648): 2147483648 channels: the tool reads at most 1024 "
        "channels"}},
      {{"-i", "columns.csv", "-o", "out.csv"},
       1,
       {"columns.csv: line 1, 1100 columns: the tool reads at most 1024 channels"}},
      {{"-i", "twice.csv", "--column", "a", "-o", "out.csv"},
       1,
       {"twice.csv: columns 1 and 2 are named 'a'; give the number of the one to filter"}},
      {{"-i", "break.csv", "-o", "out.csv"},
       1,
       {"break.csv: line 1, column 2: a quoted field that holds a line break (it goes on to line "
        "2)"}},
      {{"-i", "rate0.aiff", "-o", "out.wav"},
       1,
       {"rate0.aiff: its header's sampling rate 0 Hz is outside 1 to 2147483647 Hz"}},
      {{"-i", "rate1e30.aiff", "-o", "out.wav"},
       1,
       {"rate1e30.aiff: its header's sampling rate 1e+030 Hz"}},
      {{"-i", "-", "--in-format", "flac", "-o", "out.wav"},
       1,
       {"standard input: flac is not read from a pipe: libsndfile seeks in it"},
       "good.flac"},
      {{"-i", "-", "--in-format", "aiff", "-o", "out.wav"},
       1,
       {"standard input: aiff is not read from a pipe"},
       "good.aiff"},
      {{"-i", "cut.ogg", "-o", "out.wav"},
       1,
       {"cut.ogg: truncated or corrupt: libsndfile finds no end to its frames"}},
      {{"-i", "good.wav", "-o", "out.ogg", "--out-type", "pcm16"},
       2,
       {"--out-type pcm16: an ogg output is Ogg Vorbis, a lossy coding with no sample type"}},
      {{"-i", "good.wav", "--range", "1200:", "-o", "out.wav"},
       2,
       {"--range '1200:': good.wav gives 1000 outputs aligned"}},
      {{"-i", "odd.f64", "-o", "out.wav", "--rate", "8000.5"},
       2,
       {"out.wav: the sampling rate 8000.5 Hz is not a whole number of Hz"}},
      {{"-i", "odd.f64", "-o", "out.flac", "--rate", "768000"},
       2,
       {"out.flac: flac stores sampling rates up to 655350 Hz, not 768000 Hz"}},
      {{"-i", "cut.wav", "-o", "out.wav"}, 1, {"cut.wav: truncated or corrupt"}},
      {{"-i", "int.npy", "-o", "out.npy"},
       1,
       {"int.npy: dtype '<i2' is not read", "'<f4' and '<f8'"}},
      {{"-i", "odd.f64", "--channels", "2", "-o", "out.f64"},
       1,
       {"odd.f64: 24 bytes is not a whole number of frames"}},
      {{"-i", "missing.csv", "-o", "out.csv"},
       1,
       {"missing.csv: line 3: 1 field, but the first row has 2"}},
      {{"-i", "word.csv", "-o", "out.csv"},
       1,
       {"word.csv: line 3: column 2 ('v'): 'abc' is not a number"}},
      {{"-i", "good.wav", "--column", "3", "-o", "out.wav"},
       1,
       {"good.wav: has 2 columns", "no column 3"}},
      {{"-i", "word.csv", "--column", "value", "-o", "out.csv"},
       1,
       {"word.csv: no column is named 'value'", "'t', 'v'"}},
      {{"-i", "good.wav", "--column", "1", "--keep-columns", "-o", "out.npy"},
       2,
       {"--keep-columns needs --column K and an aligned output"}},
      {{"-i", "missing.csv", "--range", "0:2", "-o", "out.csv"},
       2,
       {"--range needs an input that can go to a frame"}},
      {{"-i", "good.wav", "--range", "0:5000", "-o", "out.wav"},
       2,
       {"--range '0:5000': good.wav gives 1000 outputs aligned"}},
      {{"-i", "good.wav", "-o", "out.flac", "--out-type", "double"},
       2,
       {"--out-type double: flac stores pcm16, pcm24"}},
      {{"-i", "odd.f64", "-o", "out.wav"},
       2,
       {"out.wav: an audio file needs a sampling rate", "--rate"}},
      {{"-i", "good.wav", "-o", "out.txt"},
       2,
       {"a text file holds one channel, not 2", "--column"}},
      {{"-i", "good.wav", "--in-format", "mp3", "-o", "out.wav"},
       2,
       {"--in-format 'mp3' is not a format"}},
      {{"-i", "good.wav", "--range", "5:5", "-o", "out.wav"},
       2,
       {"--range '5:5' is not A:B with whole numbers A < B"}},
      {{"-i", "good.wav", "--range", "-1:", "-o", "out.wav"}, 2, {"--range '-1:' is not A:B"}},
      {{"-i", "good.wav", "--out-type", "pcm12", "-o", "out.wav"},
       2,
       {"--out-type 'pcm12' is not one of pcm16, pcm24, pcm32, float, double"}},
      {{"-i", "good.wav", "--channels", "2", "-o", "out.wav"},
       2,
       {"--channels is for f32 and f64 inputs"}},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--kernel", kernel});
    const ToolResult result =
        c.pipedInput == nullptr ? Filter(args) : FilterFromPipe(args, c.pipedInput);
    // A usage error has the hint line after its message, so it needs the other checker.
    if (c.status == 2) {
      EXPECT_TRUE(FailedAsUsage(result, c.message)) << c.args[1];
    } else {
      EXPECT_TRUE(FailedWithOneLine(result, 1, c.message)) << c.args[1];
    }
    // Checked after every row and for every output name, so the first failure names the row that
    // left a file behind. The inputs above avoid these names.
    for (const char* name :
         {"out.wav", "out.npy", "out.f64", "out.csv", "out.flac", "out.txt", "out.ogg"}) {
      EXPECT_FALSE(fs::exists(Path(name))) << c.args[1] << " left " << name;
    }
  }
}

TEST_F(SignalFormatsTest, TextsFromTheFileAreCutSoThatTheMessageStaysOneShortLine) {
  dir_.Write("field.csv", "t,v\n0," + std::string(1000000, 'x') + "\n");
  dir_.Write("header.csv", std::string(5000000, 'n') + ",v\nx,1\n");
  std::string names = "c1";
  for (int c = 2; c <= 1000; ++c) names += ",c" + std::to_string(c);
  // 999 commas make a row of 1000 empty fields to match the header. 1000 columns stay under the
  // limit of 1024, so the unknown column name is what gets reported: 8 names are listed and 992
  // counted.
  dir_.Write("names.csv", names + "\n" + std::string(999, ',') + "\n");
  std::string dict =
      "{'descr': '" + std::string(60000, 'd') + "', 'fortran_order': False, 'shape': (1,), }";
  // Pads so that the 10 leading bytes, the dictionary and its newline fill a multiple of 64. Here
  // 60054 characters get 31 spaces, and 10 + 60085 + 1 = 60096 = 939 x 64.
  dict.resize(dict.size() + 63 - (10 + dict.size()) % 64, ' ');
  // The length goes in two bytes, low byte first: 60086 is 0xEAB6, stored as B6 EA. It has to stay
  // below 65536 to fit.
  const std::string npy =
      std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>((dict.size() + 1) & 0xFF) +
      static_cast<char>((dict.size() + 1) >> 8) + dict + "\n" + std::string(8, '\0');
  dir_.Write("dtype.npy", npy);
  const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"-i", "field.csv", "-o", "out.csv"},
       "field.csv: line 2: column 2 ('v'): 'xxxxxxxxxxxxxxxxxxxxxxxx\u2026' (1000000 characters) "
       "is not a number"},
      {{"-i", "header.csv", "-o", "out.csv"},
       "header.csv: line 2: column 1 ('nnnnnnnnnnnnnnnnnnnnnnnn\u2026' (5000000 characters)): 'x' "
       "is not a number"},
      {{"-i", "names.csv", "--column", "c", "-o", "out.csv"},
       "names.csv: no column is named 'c'; its header row names 'c1', 'c2', 'c3', 'c4', 'c5', "
       "'c6', 'c7', 'c8' and 992 more"},
      {{"-i", "dtype.npy", "-o", "out.npy"},
       "dtype.npy: dtype 'dddddddddddddddddddddddd\u2026' (60000 characters) is not read"},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--kernel", Kernel(kSmallKernel)});
    const ToolResult result = Filter(args);
    EXPECT_TRUE(FailedWithOneLine(result, 1, {c.message})) << c.args[1];
    // Counts bytes of the whole of standard error, prefix included, while the texts quoted from
    // the files run up to millions of characters.
    EXPECT_LT(result.err.size(), 300u) << c.args[1];
  }
}

TEST_F(SignalFormatsTest, AByteOrderMarkBeforeTheHeaderIsSkipped) {
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows; the 'a' of the header would otherwise become part of \xBF.
  dir_.Write("bom.csv",
             "\xEF\xBB\xBF"
             "a,b\n1,2\n3,4\n");
  // The column is asked for by name: if the mark stayed attached to the first header field, no
  // column would be called 'a'. The single coefficient 1 leaves the values as they are.
  const ToolResult result = Filter(
      {"--kernel", Kernel({1.0}), "-i", "bom.csv", "--column", "a", "-o", "out.csv", "--lf"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFile(Path("out.csv")), "a\n1\n3\n");
}

// The high rates of studio audio are read and written wherever the format
// stores them.
TEST_F(SignalFormatsTest, HighRatesPassThroughEveryFormatThatStoresThem) {
  dir_.Write("in.f64", F64Bytes({0.25, -0.5, 1.0, 0.0}));
  for (const char* rate : {"705600", "768000"}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(Filter({"--kernel", Kernel({1.0}), "-i", "in.f64", "-o", "hi.wav", "--rate", rate})
                  .exitStatus,
              0);
    // No --rate this time, so the AIFF can have its rate only from the WAV just written.
    const ToolResult back = Filter({"--kernel", Kernel({1.0}), "-i", "hi.wav", "-o", "hi.aiff"});
    EXPECT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_EQ(Read("hi.aiff", SignalFormat::kAiff).info.rate, std::stod(rate));
  }
}

TEST_F(SignalFormatsTest, FloatSamplesBeyondTheLargestFloatAreClippedWithAdviceThatHelps) {
  // The largest float is about 3.4e38, so 1e300 does not fit and 0.5 does; the kernel passes both
  // on unchanged.
  dir_.Write("in.f64", F64Bytes({1e300, 0.5}));
  const struct {
    const char* output;
    const char* outType;
    // Differs by format: WAV and NPY can store doubles, so writing --out-type double is a way out
    // there, while f32 leaves only scaling down.
    const char* advice;
  } cases[] = {
      {"out.wav", "float", "scale the input down or write --out-type double\n"},
      {"out.npy", "float", "scale the input down or write --out-type double\n"},
      {"out.f32", "float", "scale the input down\n"},
  };
  for (const auto& c : cases) {
    // The raw input has no rate and a WAV output needs one; the other two outputs are given the
    // same option.
    const ToolResult result = Filter({"--kernel", Kernel({1.0}), "-i", "in.f64", "-o", c.output,
                                      "--rate", "8000", "--out-type", c.outType});
    // Clipping is a warning, so the command still succeeds.
    ASSERT_EQ(result.exitStatus, 0) << c.output << ": " << result.err;
    EXPECT_EQ(result.err, std::string("brindlevar: warning: ") + c.output +
                              ": 1 sample was beyond the largest float and clipped (float); " +
                              c.advice);
  }
}

}  // namespace
}  // namespace brindlevar::testing
