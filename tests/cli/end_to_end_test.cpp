// Runs the built tool on small data folders and checks what it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_text.h"
#include "support/run_tool.h"
#include "support/terminal.h"
#include "support/value_file.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

// The eleven files are five kernels, five outputs and TempFile.txt in the working folder. Old
// results are laid down before the run, so the tool has to cope with files from an earlier one and
// still leave just its own set.
TEST_F(DataFolder, ValidRunWritesElevenFilesSilentlyAndExitsZero) {
  WriteValidInputs();
  WriteOldResults();
  const ToolResult result = Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // These must match what WriteValidInputs() puts in the input files. A kernel file has M + 1 = 5
  // coefficient lines. An output has its count line plus N + M + 1 = 10 values, the length of a
  // full convolution of 6 samples with 5 coefficients, which makes 11 lines.
  const long m = 4, n = 5;
  for (const std::string& name : kKernelNames) {
    EXPECT_EQ(CountCrLfLines(ReadFile(dataRoot() / "kernels" / (name + ".txt"))), m + 1) << name;
    const std::string output = ReadFile(dataRoot() / "outputs" / (name + "Out.txt"));
    EXPECT_EQ(CountCrLfLines(output), n + m + 2) << name;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test
    // and does not search the rest of the text.
    EXPECT_EQ(output.rfind("5\r\n", 0), 0u) << "first line is N: " << name;
  }
  EXPECT_EQ(CountCrLfLines(ReadFile(work() / "TempFile.txt")), m + 1);
  // Nothing but the final files: no temporaries left behind.
  for (const char* sub : {"kernels", "outputs"}) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dataRoot() / sub), fs::directory_iterator{}), 5)
        << sub;
  }
}

TEST_F(DataFolder, DataDirOptionUsesThatFolder) {
  const fs::path other = work() / "elsewhere";
  for (const char* sub : {"inputs", "kernels", "outputs"}) fs::create_directories(other / sub);
  WriteFile(other / "inputs/Kernel.ker", "2\n0.25\n0.05\n");
  WriteFile(other / "inputs/inputwave.txt", "0\n7\n");
  // The same folder is given as a relative path, with a trailing slash and as an absolute path.
  // The wave has N = 0, a single sample, and M is 2, so an output is the count line and three
  // values: 0 + 2 + 2 = 4 lines.
  for (const std::string& dir :
       {std::string("elsewhere"), std::string("elsewhere/"), (work() / "elsewhere").string()}) {
    const ToolResult result = Run({"--data-dir", dir});
    ASSERT_EQ(result.exitStatus, 0) << dir << ": " << result.err;
    EXPECT_EQ(CountCrLfLines(ReadFile(other / "outputs/NotchOut.txt")), 0 + 2 + 2) << dir;
  }
  // The default data folder has to stay without results, which shows that the option replaces that
  // folder and does not add a second one.
  EXPECT_FALSE(fs::exists(dataRoot() / "outputs/NotchOut.txt"));
}

// What is applied is what the kernel file holds: every output value is the
// full convolution of the input with the stored (six-digit) coefficients.
TEST_F(DataFolder, OutputsAreTheFullConvolutionWithTheStoredKernels) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  std::string wave = "40 trailing words on the count line\r\n";
  std::vector<double> x;
  // The count line gives the index N of the last sample, not the number of samples, so N = 40 goes
  // with 41 values, x[0] to x[40].
  for (int i = 0; i <= 40; ++i) {
    // The sample is rounded through its own six-digit text before it is kept. The sums below then
    // start from the numbers the tool reads, not from more exact ones that could change the last
    // printed digit.
    x.push_back(std::stod(WidenedPrintfG6(sample(random))));
    // Every third sample is followed by a blank and a tab instead of a line end, so several
    // samples share a line and the reader must split on any white space. For i = 40 the remainder
    // is 1, so the wave proper closes with a line end.
    wave += WidenedPrintfG6(x.back()) + (i % 3 == 0 ? " \t" : "\r\n");
  }
  wave += "99 98 97\n";  // after x[N]: ignored
  // M is 7, with words after it on the line that must be skipped. The other values are split by a
  // blank, a tab and a blank instead of standing on lines of their own.
  WriteParameters("7 and more text\n0.3 0.08\t0 1\n");
  WriteWave(wave);
  const ToolResult result = Run();
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const std::string& name : kKernelNames) {
    const std::vector<double> h = ReadValues(dataRoot() / "kernels" / (name + ".txt"));
    ASSERT_EQ(h.size(), 8u);
    const std::string output = ReadFile(dataRoot() / "outputs" / (name + "Out.txt"));
    std::string expected = "40\r\n";
    // With 41 samples and 8 coefficients the full convolution has 41 + 8 - 1 = 48 values, so n
    // runs from 0 to 47 and covers the lead-in and the tail, where the kernel overlaps the wave
    // just partly.
    for (std::size_t n = 0; n < x.size() + h.size() - 1; ++n) {
      double sum = 0.0;
      // The order of the additions matters: floating-point sums depend on it, and the result is
      // compared as exact text. The test k-- > 0 compares before it decrements, so the unsigned k
      // takes the values 7 down to 0 and the loop ends without using a wrapped index.
      for (std::size_t k = h.size(); k-- > 0;) {  // oldest sample first
        // Both tests keep x[n - k] inside the wave. At n = 0 just k = 0 passes, and at n = 47 just
        // k = 7, which takes x[40].
        if (n >= k && n - k < x.size()) sum += h[k] * x[n - k];
      }
      expected += WidenedPrintfG6(sum) + "\r\n";
    }
    EXPECT_EQ(output, expected) << name;
  }
}

// A wave long enough to fill the queue of blocks between the reading and the
// filter runs several times over.
std::string NoiseWave(int samples, unsigned seed) {
  // The fixed seed makes the wave repeatable, so a test can compare several runs on the same input
  // and a failure can be reproduced.
  std::mt19937_64 random(seed);
  std::normal_distribution<double> sample(0.0, 1.0);
  // The count line holds the last index, hence samples - 1. The caller must ask for at least one
  // sample, since 0 would give a count of -1.
  std::string wave = std::to_string(samples - 1) + "\n";
  for (int i = 0; i < samples; ++i) wave += WidenedPrintfG6(sample(random) * 1000.0) + "\n";
  return wave;
}

TEST_F(DataFolder, EveryModeWritesTheSameBytes) {
  WriteParameters("61\n0.13\n0.04\n");
  WriteWave(NoiseWave(80000, 11));
  // The run with a single job sets the reference. The modes below must match it byte for byte, so
  // neither the number of threads nor the flushing may show in the files.
  ASSERT_EQ(Run({"--jobs", "1"}).exitStatus, 0);
  const auto reference = Snapshot(dataRoot());
  // TempFile.txt is read from the working folder, not from the data folder, so it is kept and
  // compared on its own beside the snapshot.
  const std::string referenceScratch = ReadFile(work() / "TempFile.txt");
  const std::vector<std::vector<std::string>> modes = {{},
                                                       {"--jobs", "2"},
                                                       {"-j", "3"},
                                                       {"--jobs=5"},
                                                       {"-j", "64"},
                                                       {"--line-flush"},
                                                       {"--line-flush", "-j", "2"},
                                                       {"--jobs=4", "--line-flush"}};
  for (const auto& mode : modes) {
    const std::string name = mode.empty() ? "default" : mode[0] + (mode.size() > 1 ? mode[1] : "");
    for (const std::string& kernel : kKernelNames) {
      // Without this, a mode that wrote no outputs would still pass, because the files of the run
      // before it would match the reference.
      fs::remove(dataRoot() / "outputs" / (kernel + "Out.txt"));
    }
    const ToolResult result = Run(mode);
    ASSERT_EQ(result.exitStatus, 0) << name << result.err;
    EXPECT_TRUE(Snapshot(dataRoot()) == reference) << name;
    EXPECT_EQ(ReadFile(work() / "TempFile.txt"), referenceScratch) << name;
  }
}

// Kernels longer than the direct method's share go through block FFTs under
// --method auto: the same values as the direct sums within the six-digit
// rounding of the text and the transforms' own tiny error, and the same
// bytes as --method fft.
TEST_F(DataFolder, FftMethodAgreesWithTheDirectSums) {
  // M = 1100 lies above the limit of 1023 named below, so the run without --method has to pick the
  // FFT. A shorter kernel would leave that choice untested.
  WriteParameters("1100\n0.13\n0.04\n");
  WriteWave(NoiseWave(6000, 7));
  ASSERT_EQ(Run({"--method", "direct"}).exitStatus, 0);
  const auto direct = Snapshot(dataRoot() / "outputs");
  ASSERT_EQ(Run({"--method", "fft", "-j", "2"}).exitStatus, 0);
  const auto fft = Snapshot(dataRoot() / "outputs");
  ASSERT_EQ(Run().exitStatus, 0);
  EXPECT_TRUE(Snapshot(dataRoot() / "outputs") == fft) << "auto uses the FFT above M = 1023";
  ASSERT_EQ(direct.size(), fft.size());
  for (const std::string& name : kKernelNames) {
    const fs::path file = dataRoot() / "outputs" / (name + "Out.txt");
    // Each run overwrites the same output files, so both methods are run again for each kernel and
    // the values are read before the next run replaces them.
    ASSERT_EQ(Run({"--method", "direct"}).exitStatus, 0);
    const std::vector<double> exact = ReadValues(file, 1);
    ASSERT_EQ(Run({"--method", "fft"}).exitStatus, 0);
    const std::vector<double> fast = ReadValues(file, 1);
    ASSERT_EQ(exact.size(), fast.size()) << name;
    // The largest magnitude gives the tolerance a floor. Where terms cancel and the exact value is
    // close to 0, a purely relative bound would shrink to almost nothing, while the transform's
    // error stays in proportion to the large values.
    double largest = 0.0;
    for (const double value : exact) largest = std::max(largest, std::fabs(value));
    for (std::size_t i = 0; i < exact.size(); ++i) {
      // Each text is within half a unit of its sixth digit of the value it
      // stands for; the FFT adds an error far below 1e-9 of the largest.
      const double tolerance = 1e-5 * std::fabs(exact[i]) + 1e-9 * largest;
      // Two six-digit texts can each be off by up to 5e-6 of the value, which gives the factor
      // 1e-5. For a value of 200 and a largest of 3000 the tolerance is 0.002 + 0.000003. ASSERT
      // stops at the first mismatch, so a bad run does not report thousands of values.
      ASSERT_NEAR(fast[i], exact[i], tolerance) << name << " value " << i;
    }
  }
}

TEST_F(DataFolder, WindowOptionChangesTheDesignOnly) {
  // Both numbers are exact binary fractions, so the lower cutoff, 0.1875 - 0.0625, is exactly
  // 0.125. That is the cutoff passed to the design command below, and the two low-pass kernels can
  // be compared as text without a rounding difference.
  WriteParameters("64\n0.1875\n0.0625\n");
  WriteWave(NoiseWave(500, 9));
  ASSERT_EQ(Run({"--window", "hamming"}).exitStatus, 0);
  const ToolResult designed =
      Run({"design", "lowpass", "--length", "64", "--cutoff", "0.125", "--window", "hamming"});
  ASSERT_EQ(designed.exitStatus, 0) << designed.err;
  EXPECT_EQ(designed.out, ReadFile(dataRoot() / "kernels/LowPass.txt"));
  // The text has to be saved here, because the next run writes the band-pass kernel to the same
  // file.
  const std::string hamming = ReadFile(dataRoot() / "kernels/BandPass.txt");
  ASSERT_EQ(Run().exitStatus, 0);
  EXPECT_NE(ReadFile(dataRoot() / "kernels/BandPass.txt"), hamming) << "Blackman by default";
}

// The input wave read from a pipe (through /dev/stdin) and from a FIFO gives
// the same files as from a regular file: it is opened and read once.
TEST_F(DataFolder, InputWaveFromAPipeOrAFifo) {
  WriteParameters("40\n0.2\n0.05\n");
  // At two bytes or more per line the wave is over 200 KB, more than a pipe holds by default on
  // Linux. The writer must therefore run beside the tool; writing it all first would block for
  // good.
  const std::string wave = NoiseWave(100001, 5);
  WriteWave(wave);
  ASSERT_EQ(Run().exitStatus, 0);
  const auto reference = Snapshot(dataRoot() / "outputs");
  const fs::path inputWave = dataRoot() / "inputs/inputwave.txt";

  // Feeds the wave into fd from a thread, then closes it.
  auto feed = [&wave](int fd) {
    // The thread holds wave by reference and fd by value. It has to be joined before wave goes out
    // of scope, which both blocks below do.
    return std::thread([fd, &wave] {
      for (std::size_t sent = 0; sent < wave.size();) {
        // write() may accept just part of the data when the pipe is nearly full, so the loop goes
        // on from the count it returned.
        const ssize_t n = write(fd, wave.data() + sent, wave.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // The reader sees the end of the input once the last write end is closed, so this has to
      // happen on the error path too.
      close(fd);
    });
  };

  {
    SCOPED_TRACE("a pipe as standard input, inputwave.txt a link to /dev/stdin");
    fs::remove(inputWave);
    fs::create_symlink("/dev/stdin", inputWave);
    for (const std::string& kernel : kKernelNames) {
      fs::remove(dataRoot() / "outputs" / (kernel + "Out.txt"));
    }
    int ends[2];
    // O_CLOEXEC keeps the write end out of the tool. If the tool inherited it, the pipe would
    // still have an open writer after the thread closed its copy, and a read to the end would wait
    // forever.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer = feed(ends[1]);
    const ToolResult result = RunTool(work(), {}, ChildSetup().WithStdin(ends[0]));
    // The read end is closed before the join. If the tool stopped reading early, the writer could
    // be blocked on a full pipe, and it is released once no reader is left.
    close(ends[0]);
    writer.join();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(Snapshot(dataRoot() / "outputs") == reference);
  }
  {
    SCOPED_TRACE("a FIFO as inputwave.txt");
    fs::remove(inputWave);
    ASSERT_EQ(mkfifo(inputWave.c_str(), 0600), 0);
    for (const std::string& kernel : kKernelNames) {
      fs::remove(dataRoot() / "outputs" / (kernel + "Out.txt"));
    }
    // The tool is started without waiting for it, unlike the RunTool() call above, which comes
    // back with the finished result. The FIFO still has to be opened and fed while the tool runs.
    ToolProcess process(work(), {});
    // Opening the FIFO for writing waits for the tool to open it for reading.
    const int fd = open(inputWave.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread writer = feed(fd);
    const ProcessResult result = process.Wait();
    writer.join();
    EXPECT_EQ(result.tool.exitStatus, 0) << result.tool.err;
    EXPECT_TRUE(Snapshot(dataRoot() / "outputs") == reference);
  }
}

TEST_F(DataFolder, PlotWritesAnSvgOfTheFiveStoredKernels) {
  WriteValidInputs();
  struct Case {
    std::vector<std::string> args;
    fs::path expected;
  };
  // A bare --plot goes to responses.svg in the outputs folder, while a relative name given by the
  // user is taken from the working folder. The name may follow as the next word or after an equals
  // sign.
  for (const Case& c : {Case{{"--plot"}, dataRoot() / "outputs/responses.svg"},
                        Case{{"--plot", "mine.svg"}, work() / "mine.svg"},
                        Case{{"--plot=other.svg", "--line-flush"}, work() / "other.svg"},
                        Case{{"--plot", "third.svg", "-j", "2"}, work() / "third.svg"}}) {
    const ToolResult result = Run(c.args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string svg = ReadFile(c.expected);
    EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos) << c.expected;
    EXPECT_NE(svg.rfind("</svg>"), std::string::npos) << c.expected;
    std::size_t curves = 0;
    // The search resumes one character past the last match, so each polyline tag is counted once.
    // One curve per kernel makes five.
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos;
         at = svg.find("<polyline", at + 1)) {
      ++curves;
    }
    EXPECT_EQ(curves, 5u) << c.expected;
    for (const std::string& name : kKernelNames) {
      // The angle brackets require the name to be the whole text between two tags, as in >Notch<,
      // so a name inside an attribute or a longer label does not count.
      EXPECT_NE(svg.find(">" + name + "<"), std::string::npos) << name;
    }
    EXPECT_NE(svg.find("M = 4"), std::string::npos);
  }
}

TEST_F(DataFolder, WithoutPlotNoSvgIsWritten) {
  WriteValidInputs();
  ASSERT_EQ(Run().exitStatus, 0);
  EXPECT_FALSE(fs::exists(dataRoot() / "outputs/responses.svg"));
}

TEST_F(DataFolder, ProgressLineOnlyOnATerminalAndOnlyAfterItsDelay) {
  // Several blocks of samples, so the line has something to show before the
  // last filter run ends.
  WriteParameters("100\n0.2\n0.05\n");
  WriteWave(NoiseWave(100000, 3));
  // The last argument is the delay in milliseconds before the line may appear. With 0 it may be
  // drawn at once; the 3600000 used below is an hour, far longer than the run.
  const std::string drawn = RunOnTerminal(work(), {}, "0");
  // Which filters the line names depends on which threads reported first;
  // it always names at least one, with its share done.
  const std::size_t line = drawn.find("\rbrindlevar: filtering ");
  ASSERT_NE(line, std::string::npos) << drawn;
  // The searched prefix is 23 characters long, counting the carriage return and the closing blank.
  // What is kept is the text from there to the first percent sign, which begins with a filter's
  // name.
  const std::string first = drawn.substr(line + 23, drawn.find('%', line) - line - 23);
  EXPECT_TRUE(std::any_of(kKernelNames.begin(), kKernelNames.end(), [&](const std::string& name) {
    return first.rfind(name + " ", 0) == 0;
  })) << drawn;
  // This must come before the next line: for a shorter text the unsigned size() - 4 would wrap and
  // substr would throw.
  ASSERT_GE(drawn.size(), 4u) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << "the line is erased at the end";
  EXPECT_EQ(RunOnTerminal(work(), {"--no-progress"}, "0"), "");
  EXPECT_EQ(RunOnTerminal(work(), {}, "3600000"), "") << "not drawn before its delay";

  // Here the tool's error output is captured instead of going to a terminal. The delay is 0 as
  // well, so an empty text cannot be put down to the line not being due yet.
  const ToolResult notTerminal =
      RunTool(work(), {}, ChildSetup().WithEnvironment("BRINDLEVAR_PROGRESS_DELAY_MS", "0"));
  EXPECT_EQ(notTerminal.exitStatus, 0);
  EXPECT_EQ(notTerminal.err, "");

  // One block: every filter run is done at its first report.
  WriteParameters("4\n0.2\n0.05\n");
  WriteWave("3\n1\n2\n3\n4\n");
  EXPECT_EQ(RunOnTerminal(work(), {}, "0"), "") << "a run with nothing to show draws nothing";
}

// One row of the table of failing runs. The pointers refer to string literals, so rows can be
// copied freely. A null pointer means that the file is not created, while an empty string creates
// an empty file; the two give different messages.
struct ErrorCase {
  const char* name;
  const char* parameters;  // nullptr: no parameter file
  const char* wave;        // nullptr: no input wave
  const char* expected;    // in the message, after the file name
  const char* file;        // file (relative to the data folder) the message names
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it, a failing case would be shown as raw bytes instead of its name.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class RunErrors : public DataFolder, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RunErrors, ReportOneLineExitOneAndChangeNothing) {
  const ErrorCase& c = GetParam();
  if (c.parameters != nullptr) WriteParameters(c.parameters);
  if (c.wave != nullptr) WriteWave(c.wave);
  WriteOldResults();
  // Taken after the inputs and old results are in place, so the comparison covers both: a failed
  // run may neither alter the earlier results nor leave new files.
  const auto before = Snapshot(work());
  // The default folder and the same folder spelled out must give the same behaviour. The second
  // pass also shows that the first left the folder fit for another run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--data-dir", "C:/Brindlevar"}}) {
    const ToolResult result = Run(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(std::string("C:/Brindlevar/") + c.file), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    // Messages name the files the user knows, never a temporary.
    EXPECT_EQ(result.err.find(".tmp-"), std::string::npos) << result.err;
    EXPECT_TRUE(Snapshot(work()) == before) << "a failed run changed the folder";
  }
}

constexpr const char* kGoodParameters = "4\n0.2\n0.1\n";
constexpr const char* kGoodWave = "2\n1\n2\n3\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RunErrors,
    ::testing::Values(
        ErrorCase{"NoParameterFile", nullptr, kGoodWave, "file not found", "inputs/Kernel.ker"},
        ErrorCase{"EmptyParameterFile", "", kGoodWave, "kernel length missing",
                  "inputs/Kernel.ker"},
        ErrorCase{"LengthNotANumber", "abc\n0.2\n0.1\n", kGoodWave,
                  "line 1: kernel length 'abc' is not a number", "inputs/Kernel.ker"},
        ErrorCase{"LengthNotANumberCrLf", "abc\r\n0.2\r\n0.1\r\n", kGoodWave,
                  "line 1: kernel length 'abc' is not a number\n", "inputs/Kernel.ker"},
        ErrorCase{"ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "4\n0.2\n0.1\n",
                  kGoodWave, "line 1: kernel length '\\xEF\\xBB\\xBF4' is not a number",
                  "inputs/Kernel.ker"},
        ErrorCase{"LengthNegative", "-4\n0.2\n0.1\n", kGoodWave,
                  "line 1: kernel length is negative", "inputs/Kernel.ker"},
        ErrorCase{"LengthBeyond32Bits", "4294967296\n0.2\n0.1\n", kGoodWave, "out of range",
                  "inputs/Kernel.ker"},
        ErrorCase{"LengthZero", "0\n0.2\n0.1\n", kGoodWave,
                  "kernel length 0 out of range 1..1048575", "inputs/Kernel.ker"},
        ErrorCase{"LengthAboveMaximum", "1048576\n0.2\n0.1\n", kGoodWave,
                  "kernel length 1048576 out of range 1..1048575", "inputs/Kernel.ker"},
        ErrorCase{"CentreMissing", "4\n", kGoodWave, "centre frequency missing",
                  "inputs/Kernel.ker"},
        ErrorCase{"CentreNotANumber", "4\n\nx0.2\n0.1\n", kGoodWave,
                  "line 3: centre frequency 'x0.2' is not a number", "inputs/Kernel.ker"},
        ErrorCase{"CentreOverflows", "4\n1e999\n0.1\n", kGoodWave,
                  "line 2: centre frequency '1e999' is out of range", "inputs/Kernel.ker"},
        ErrorCase{"HalfWidthMissing", "4\n0.2\n", kGoodWave, "half width missing",
                  "inputs/Kernel.ker"},
        ErrorCase{"FourthValueNotANumber", "4\n0.2\n0.1\nzero\n", kGoodWave,
                  "line 4: fourth value 'zero' is not a number", "inputs/Kernel.ker"},
        ErrorCase{"FlagNotZeroOrOne", "4\n0.2\n0.1\n0\n2\n", kGoodWave,
                  "line 5: flag '2' must be 0 or 1", "inputs/Kernel.ker"},
        ErrorCase{"FlagWithAFraction", "4\n0.2\n0.1\n0\n0.5\n", kGoodWave,
                  "line 5: flag '0.5' is not a whole number", "inputs/Kernel.ker"},
        ErrorCase{"FlagAWord", "4\n0.2\n0.1\n0\ntrue\n", kGoodWave, "line 5: flag 'true'",
                  "inputs/Kernel.ker"},
        ErrorCase{"LowerCutoffZero", "4\n0.1\n0.1\n", kGoodWave, "must be non-zero",
                  "inputs/Kernel.ker"},
        ErrorCase{"KernelCannotBeScaled", "4\n0.2\n1.5e307\n", kGoodWave,
                  "Brindlevar/kernels/LowPass.txt", "kernels/LowPass.txt"},
        ErrorCase{"UpperCutoffZero", "4\n-0.1\n0.1\n", kGoodWave, "must be non-zero",
                  "inputs/Kernel.ker"},
        ErrorCase{"NoInputWave", kGoodParameters, nullptr, "file not found",
                  "inputs/inputwave.txt"},
        ErrorCase{"EmptyInputWave", kGoodParameters, "", "sample count missing",
                  "inputs/inputwave.txt"},
        ErrorCase{"BlankCountLine", kGoodParameters, "  \n1\n", "sample count missing",
                  "inputs/inputwave.txt"},
        ErrorCase{"CountNotANumber", kGoodParameters, "many\n1\n",
                  "line 1: sample count 'many' is not a number", "inputs/inputwave.txt"},
        ErrorCase{"CountNegative", kGoodParameters, "-2\n1\n2\n3\n",
                  "line 1: sample count is negative", "inputs/inputwave.txt"},
        ErrorCase{"CountBeyond32Bits", kGoodParameters, "4294967296\n1\n", "out of range",
                  "inputs/inputwave.txt"},
        ErrorCase{"SampleNotANumber", kGoodParameters, "3\n1\n2\r\nabc\n4\n",
                  "line 4: sample 'abc' is not a number", "inputs/inputwave.txt"},
        ErrorCase{"SampleOverflows", kGoodParameters, "1\n1\n-1e400\n",
                  "line 3: sample '-1e400' is out of range", "inputs/inputwave.txt"},
        ErrorCase{"TooFewSamples", kGoodParameters, "5\n1\n2\n",
                  "holds 2 samples, but its count line says N = 5, that is 6 samples",
                  "inputs/inputwave.txt"},
        ErrorCase{"HugeCountOverShortFile", kGoodParameters, "4294967295\n1\n2\n3\n",
                  "holds 3 samples", "inputs/inputwave.txt"}),
    [](const ::testing::TestParamInfo<ErrorCase>& paramInfo) {
      // The name becomes part of the test's name, so it has to be unique in the table and made of
      // letters, digits and underscores.
      return std::string(paramInfo.param.name);
    });

TEST_F(DataFolder, MissingOrWrongFoldersAreReportedBeforeAnythingIsWritten) {
  struct Case {
    const char* folder;
    bool replaceWithFile;
  };
  WriteValidInputs();
  for (const Case c : {Case{"inputs", false}, Case{"kernels", false}, Case{"outputs", false},
                       Case{"kernels", true}}) {
    TempDir scratch;
    const fs::path saved = scratch.path() / "saved";
    // The folder is moved away, not deleted, so its content can be put back for the next case. A
    // rename works only within one file system, so the scratch folder must be on the same one as
    // the data folder.
    fs::rename(dataRoot() / c.folder, saved);
    if (c.replaceWithFile) WriteFile(dataRoot() / c.folder, "not a folder\n");
    const auto before = Snapshot(work());
    const ToolResult result = Run();
    EXPECT_EQ(result.exitStatus, 1) << c.folder;
    EXPECT_NE(result.err.find(std::string("C:/Brindlevar/") + c.folder + "/"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.replaceWithFile ? "not a folder" : "missing"), std::string::npos)
        << result.err;
    EXPECT_TRUE(Snapshot(work()) == before) << c.folder;
    // Clears the plain file that took the folder's place, since a folder cannot be renamed onto a
    // file. For the missing-folder cases there is normally nothing here and remove_all does no
    // harm. The checks above are EXPECTs, so a failed one still reaches this restoring step.
    fs::remove_all(dataRoot() / c.folder);
    fs::rename(saved, dataRoot() / c.folder);
  }
}

TEST_F(DataFolder, AnOutputNameThatIsAFolderIsReportedBeforeAnythingIsWritten) {
  WriteValidInputs();
  WriteOldResults();
  // The old result has to go first, because a folder cannot be created under the name of an
  // existing file. The other old outputs stay, and the snapshot shows that none of them was
  // replaced before the error was found.
  fs::remove(dataRoot() / "outputs/NotchOut.txt");
  fs::create_directory(dataRoot() / "outputs/NotchOut.txt");
  const auto before = Snapshot(work());
  const ToolResult result = Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("C:/Brindlevar/outputs/NotchOut.txt: is a folder"), std::string::npos)
      << result.err;
  EXPECT_TRUE(Snapshot(work()) == before);
}

TEST_F(DataFolder, AnInputThatIsAFolderIsReported) {
  WriteParameters(kGoodParameters);
  fs::create_directory(dataRoot() / "inputs/inputwave.txt");
  const ToolResult result = Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("C:/Brindlevar/inputs/inputwave.txt: cannot open: is a folder"),
            std::string::npos)
      << result.err;
}

TEST_F(DataFolder, UnwritableOutputFolderIsReported) {
  WriteValidInputs();
  // Root may write anywhere, so as root the run is made as the user nobody,
  // for whom the working folder and kernels/ are writable and outputs/ is not.
  const bool root = geteuid() == 0;
  if (root) {
    // To reach a file a user needs search permission on the folders above it, so the parent gets
    // that one bit added for others while its remaining bits are kept.
    fs::permissions(work().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(work(), fs::perms::all);
    fs::permissions(dataRoot() / "kernels", fs::perms::all);
  }
  // Write permission is missing for owner and others alike, so the folder is closed both to an
  // ordinary user who owns it and to nobody. Reading and searching stay allowed, so the failure
  // can only come from writing.
  fs::permissions(dataRoot() / "outputs", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  const ToolResult result = RunTool(work(), {}, ChildSetup().AsUser(root ? kNobody : -1));
  // Restored before the checks, whatever their outcome: without write permission on the folder an
  // ordinary user could not delete the files in it afterwards.
  fs::permissions(dataRoot() / "outputs", fs::perms::owner_all);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("C:/Brindlevar/outputs/: folder not writable"), std::string::npos)
      << result.err;
}

struct UsageCase {
  std::vector<std::string> args;
  const char* expected;
};

TEST_F(DataFolder, UsageErrorsExitTwoAndWriteNothing) {
  WriteValidInputs();
  const auto before = Snapshot(work());
  // A wrong command line gives status 2, apart from the 1 of a failed run. The value 0 is just
  // below the allowed range of 1 to 64, and -j is reported under its long name. After --plot one
  // word is taken as the file name, so b.svg is left over as an unexpected argument.
  for (const UsageCase& c :
       {UsageCase{{"--bogus"}, "unknown option '--bogus'"},
        UsageCase{{"-x"}, "unknown option '-x'"},
        UsageCase{{"--jobs", "0"}, "--jobs '0' is not a number from 1 to 64"},
        UsageCase{{"-j", "two"}, "--jobs 'two'"}, UsageCase{{"--jobs"}, "needs a value"},
        UsageCase{{"--data-dir"}, "needs a value"},
        UsageCase{{"--line-flush=1"}, "option '--line-flush' takes no value"},
        UsageCase{{"--buffered"}, "unknown option '--buffered'"},
        UsageCase{{"extra"}, "unexpected argument"},
        UsageCase{{"--plot", "a.svg", "b.svg"}, "unexpected argument 'b.svg'"}}) {
    const ToolResult result = Run(c.args);
    EXPECT_EQ(result.exitStatus, 2) << c.args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
  }
  // One snapshot serves all the cases, since none of them may change the folder; a difference here
  // does not tell which command line caused it.
  EXPECT_TRUE(Snapshot(work()) == before);
}

TEST_F(DataFolder, HelpAndVersionPrintAndExitZero) {
  // No input files are written in this test, so help and version have to answer before the tool
  // looks for any.
  const ToolResult help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"--data-dir", "--line-flush", "--jobs", "--plot", "--version",
                           "Kernel.ker", "inputwave.txt", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // The version answers after any command, before its required arguments
  // are missed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-V"},
                                               {"run", "--version"},
                                               {"design", "-V"},
                                               {"filter", "-V"},
                                               {"plot", "--version"}}) {
    const ToolResult version = Run(args);
    EXPECT_EQ(version.exitStatus, 0) << args[0] << ": " << version.err;
    // Just the program name at the start is checked, so the test does not need a change when the
    // version number does.
    EXPECT_EQ(version.out.rfind("brindlevar ", 0), 0u) << args[0] << ": " << version.out;
  }
}

}  // namespace
}  // namespace brindlevar::testing
