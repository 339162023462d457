// The batch run against inputs and surroundings that a careless or hostile
// setup gives it: numbers that are only partly numbers, values that
// overflow, devices and links where files belong, a second run in the same
// folders, a plot aimed at the run's own files, a full standard output.
// Every refusal is one line (two for a usage error) and changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "files/folder_lock.h"
#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGoodParameters = "4\n0.2\n0.1\n";
constexpr const char* kGoodWave = "2\n1\n2\n3\n";

// ---------------------------------------------------------------------------
// Numbers: an integer line holds a whole number, and a value is a whole
// token, not the number its first characters make.

struct NumberCase {
  const char* name;
  const char* parameters;
  const char* wave;
  const char* file;      // relative to the data folder
  const char* expected;  // in the message, after the file name
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class MalformedNumbers : public DataFolder, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(MalformedNumbers, FailOnOneLineNamingFileLineAndText) {
  const NumberCase& c = GetParam();
  WriteParameters(c.parameters);
  WriteWave(c.wave);
  WriteOldResults();
  const auto before = Snapshot(work());
  const ToolResult result = Run();
  EXPECT_TRUE(
      FailedWithOneLine(result, 1, {std::string("C:/Brindlevar/") + c.file + ": " + c.expected}));
  EXPECT_TRUE(Snapshot(work()) == before) << "a failed run changed the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedNumbers,
    ::testing::Values(
        NumberCase{"LengthWithAFraction", "4.5\n0.2\n0.1\n", kGoodWave, "inputs/Kernel.ker",
                   "line 1: kernel length '4.5' is not a whole number"},
        NumberCase{"CountWithAnExponent", kGoodParameters, "1e3\n1\n2\n", "inputs/inputwave.txt",
                   "line 1: sample count '1e3' is not a whole number"},
        // A wave saved without its count line: its first sample is no count.
        NumberCase{"WaveWithoutCountLine", kGoodParameters, "0.0345\n0.0412\n-0.0101\n",
                   "inputs/inputwave.txt", "line 1: sample count '0.0345' is not a whole number"},
        NumberCase{"CountNegativeFraction", kGoodParameters, "-0.5\n1\n2\n", "inputs/inputwave.txt",
                   "line 1: sample count '-0.5' is not a whole number"},
        // Text glued to the digits of an integer line: not the number its
        // digits make (0x10 is no N = 0, 1x400 no M = 1).
        NumberCase{"CountHexadecimal", kGoodParameters, "0x10\n1\n2\n", "inputs/inputwave.txt",
                   "line 1: sample count '0x10' is not a number (text directly after the number)"},
        NumberCase{"LengthGluedToText", "1x400\n0.2\n0.1\n", kGoodWave, "inputs/Kernel.ker",
                   "line 1: kernel length '1x400' is not a number (text directly after the "
                   "number)"},
        // Lines ended by a CR alone are lines.
        NumberCase{"SampleWithTwoPointsCrLineEnds", kGoodParameters, "2\r1\r1.2.3\r3\r",
                   "inputs/inputwave.txt",
                   "line 3: sample '1.2.3' is not a number (text directly after the number)"},
        NumberCase{"SampleWithTwoPoints", kGoodParameters, "2\n1\n1.2.3\n3\n",
                   "inputs/inputwave.txt",
                   "line 3: sample '1.2.3' is not a number (text directly after the number)"},
        NumberCase{"SamplesWithoutBlanks", kGoodParameters, "2\n1\n1-0.5-1\n3\n",
                   "inputs/inputwave.txt",
                   "line 3: sample '1-0.5-1' is not a number (text directly after the number)"},
        // The last token of a file without a final line feed.
        NumberCase{"LastSampleHexadecimal", kGoodParameters, "2\n1\n2\n0x10",
                   "inputs/inputwave.txt",
                   "line 4: sample '0x10' is not a number (text directly after the number)"},
        NumberCase{"SampleDecimalComma", kGoodParameters, "2\n1\n3,75\n3\n", "inputs/inputwave.txt",
                   "line 3: sample '3,75': use '.' as the decimal point"},
        NumberCase{"SampleExponentThenWord", kGoodParameters, "2\n1e5inf\n2\n3\n",
                   "inputs/inputwave.txt",
                   "line 2: sample '1e5inf' is not a number (text directly after the number)"},
        NumberCase{"CentreWithTwoPoints", "4\n0.2.1\n0.1\n", kGoodWave, "inputs/Kernel.ker",
                   "line 2: centre frequency '0.2.1' is not a number (text directly after the "
                   "number)"},
        NumberCase{"CentreDecimalComma", "4\n0,055\n0.1\n", kGoodWave, "inputs/Kernel.ker",
                   "line 2: centre frequency '0,055': use '.' as the decimal point"}),
    [](const ::testing::TestParamInfo<NumberCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// Digit grouping (or a decimal comma) on an integer line is refused rather
// than read as the number before the comma; words after the number stay
// allowed ("300 taps").
TEST_F(DataFolder, DigitGroupingOnAnIntegerLineIsRefused) {
  struct Case {
    const char* parameters;
    const char* wave;
    const char* file;
    const char* text;
  };
  for (const Case& c :
       {Case{"1,024\n0.2\n0.1\n", kGoodWave, "C:/Brindlevar/inputs/Kernel.ker: line 1", "'1,024'"},
        Case{kGoodParameters, "1,000\n1\n2\n3\n", "C:/Brindlevar/inputs/inputwave.txt: line 1",
             "'1,000'"}}) {
    SCOPED_TRACE(c.text);
    WriteParameters(c.parameters);
    WriteWave(c.wave);
    WriteOldResults();
    const auto before = Snapshot(work());
    EXPECT_TRUE(FailedWithOneLine(Run(), 1, {c.file, c.text}));
    EXPECT_TRUE(Snapshot(work()) == before);
  }
}

// ---------------------------------------------------------------------------
// A filtered value beyond the largest double fails the run, naming the
// output and where in the input it arose, in every mode. The band 0.9 +/-
// 0.05 gives kernels whose gains at half the sampling rate exceed 1.

TEST_F(DataFolder, AnOverflowingValueFailsTheRunNamingOutputAndInputLine) {
  struct Case {
    const char* wave;
    const char* where;
  };
  const Case cases[] = {
      {"2\n-1.7e308\n1.7e308\n-1.7e308\n", "C:/Brindlevar/inputs/inputwave.txt line 4"},
      // Only the values after the last sample (the kernel's tail) overflow.
      {"1\n-1.7e308\n1.7e308\n", "the end of C:/Brindlevar/inputs/inputwave.txt"},
  };
  // On one thread LowPass takes every block first, so its failure is the
  // one reported; on several, any run's may be (in the first wave, LowPass2
  // overflows only in its tail), and each names its own output and place.
  struct Mode {
    std::vector<std::string> args;
    bool oneThread;
  };
  const Mode modes[] = {{{"-j", "1"}, true},
                        {{"--line-flush", "-j", "1"}, true},
                        {{"-j", "1", "--method", "fft"}, true},
                        {{}, false},
                        {{"-j", "5"}, false}};
  WriteParameters("4\n0.9\n0.05\n");
  WriteOldResults();
  for (const Case& c : cases) {
    WriteWave(c.wave);
    const auto before = Snapshot(work());
    for (const Mode& mode : modes) {
      SCOPED_TRACE(c.where + (mode.args.empty() ? std::string() : " " + mode.args[0]));
      const ToolResult result = Run(mode.args);
      // The cutoffs 0.85 and 0.95 would warn: a failed run does not.
      if (mode.oneThread) {
        EXPECT_TRUE(FailedWithOneLine(
            result, 1,
            {"C:/Brindlevar/outputs/",
             "Out.txt: the filtered value at " + std::string(c.where) + " overflows"}));
      } else {
        EXPECT_TRUE(FailedWithOneLine(result, 1,
                                      {"C:/Brindlevar/outputs/", "Out.txt: the filtered value at ",
                                       "C:/Brindlevar/inputs/inputwave.txt", " overflows"}));
      }
      EXPECT_TRUE(Snapshot(work()) == before) << "a failed run changed the folder";
    }
  }
}

// ---------------------------------------------------------------------------
// Values that are probably mistakes warn, one line each, and the run still
// designs exactly what the file asks for.

struct WarningCase {
  const char* name;
  const char* parameters;
  std::uint32_t length;
  double centre;
  double halfWidth;
  std::vector<std::string> warnings;  // one line each, in any order
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

class Warnings : public DataFolder, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warnings, OneLinePerConcernAndTheFilesTheParametersGive) {
  const WarningCase& c = GetParam();
  WriteParameters(c.parameters);
  WriteWave(kGoodWave);
  const ToolResult result = Run();
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = result.err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.err.substr(start, end - start));
  }
  EXPECT_EQ(lines.size(), c.warnings.size()) << result.err;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("brindlevar: warning: C:/Brindlevar/inputs/Kernel.ker: ", 0), 0u) << line;
  }
  for (const std::string& warning : c.warnings) {
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [&](const std::string& line) { return line.find(warning) != std::string::npos; }),
              1)
        << warning << " in " << result.err;
  }
  EXPECT_TRUE(result.err.empty() || result.err.back() == '\n') << result.err;

  // The kernels are the design's for these very parameters: a warning never
  // changes a cutoff or the length.
  TempDir reference;
  fs::create_directory(reference.path() / "kernels");
  KernelDesigner designer;
  designer.Parameters().length = c.length;
  designer.Parameters().centerFrequency = c.centre;
  designer.Parameters().halfWidth = c.halfWidth;
  ASSERT_TRUE(designer
                  .DesignAllKernels(
                      KernelFilesIn(reference.path().string(), reference.File("TempFile.txt")))
                  .ok());
  for (const std::string& name : kKernelNames) {
    const fs::path kernel = fs::path("kernels") / (name + ".txt");
    EXPECT_EQ(ReadFile(dataRoot() / kernel), ReadFile(reference.path() / kernel)) << name;
    // The count line, then N + M + 1 values for N = 2.
    EXPECT_EQ(CountCrLfLines(ReadFile(dataRoot() / "outputs" / (name + "Out.txt"))),
              static_cast<long>(c.length) + 4)
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Warnings,
    ::testing::Values(
        WarningCase{"SoundParametersNearTheEdges", "4\n0.25\n0.2499\n", 4, 0.25, 0.2499, {}},
        WarningCase{"BandInHertz",
                    "4\n440\n100\n",
                    4,
                    440,
                    100,
                    {"the cutoff centre - half width = 340 is not between 0 and 0.5 cycles per "
                     "sample",
                     "the cutoff centre + half width = 540 is not between 0 and 0.5 cycles per "
                     "sample"}},
        WarningCase{"UpperCutoffAtHalfTheRate",
                    "4\n0.3\n0.2\n",
                    4,
                    0.3,
                    0.2,
                    {"the cutoff centre + half width = 0.5 is not between 0 and 0.5"}},
        WarningCase{"LowerCutoffNegative",
                    "4\n0.1\n0.2\n",
                    4,
                    0.1,
                    0.2,
                    {"the cutoff centre - half width = -0.1 is not between 0 and 0.5"}},
        WarningCase{"HalfWidthZero", "4\n0.2\n0\n", 4, 0.2, 0.0, {"half width 0 is not positive"}},
        WarningCase{"HalfWidthNegative",
                    "4\n0.2\n-0.05\n",
                    4,
                    0.2,
                    -0.05,
                    {"half width -0.05 is not positive"}},
        WarningCase{"OddLength",
                    "5\n0.2\n0.1\n",
                    5,
                    0.2,
                    0.1,
                    {"kernel length 5 is odd: the kernels are not symmetric"}},
        WarningCase{
            "EveryConcernAtOnce",
            "7\n440\n-100\n",
            7,
            440,
            -100,
            {"centre - half width = 540 is not between", "centre + half width = 340 is not between",
             "half width -100 is not positive", "kernel length 7 is odd"}}),
    [](const ::testing::TestParamInfo<WarningCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// ---------------------------------------------------------------------------
// An input that is an endless stream of NUL bytes ends the run at its first
// line instead of reading on.

TEST_F(DataFolder, AnInputLinkedToDevZeroFailsAtItsFirstLine) {
  for (const char* input : {"inputs/inputwave.txt", "inputs/Kernel.ker"}) {
    SCOPED_TRACE(input);
    WriteValidInputs();
    WriteOldResults();
    fs::remove(dataRoot() / input);
    fs::create_symlink("/dev/zero", dataRoot() / input);
    const auto before = Snapshot(work());
    ToolProcess process(work(), {});
    const ProcessResult result = process.Wait();
    ASSERT_FALSE(result.timedOut) << "the run read on";
    EXPECT_TRUE(FailedWithOneLine(
        result.tool, 1,
        {std::string("C:/Brindlevar/") + input + ": line 1: a NUL byte: this is not a text file"}));
    EXPECT_TRUE(Snapshot(work()) == before);
  }
}

// ---------------------------------------------------------------------------
// One run at a time in the folders a run writes into: the test holds the
// lock a run would hold.

TEST_F(DataFolder, AFolderAnotherRunHoldsFailsTheRunUntilReleased) {
  struct Case {
    const char* name;
    fs::path folder;  // locked by the test
    std::vector<std::string> args;
    const char* named;  // the folder as the message names it
  };
  fs::create_directory(work() / "plots");
  const Case cases[] = {
      {"kernels", dataRoot() / "kernels", {}, "C:/Brindlevar/kernels/"},
      {"outputs", dataRoot() / "outputs/", {}, "C:/Brindlevar/outputs/"},
      {"the scratch file's", work(), {}, "./"},
      {"the plot's", work() / "plots", {"--plot", "plots/responses.svg"}, "plots/"},
  };
  WriteValidInputs();
  WriteOldResults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderLock held;
    ASSERT_TRUE(held.Acquire({c.folder.string()}).ok());
    const auto before = Snapshot(work());  // the holder's lock file included
    EXPECT_TRUE(FailedWithOneLine(Run(c.args), 1,
                                  {std::string(c.named) + ": another run is using this folder"}));
    EXPECT_TRUE(Snapshot(work()) == before) << "a refused run changed the folder";
    held.Release();
    const ToolResult after = Run(c.args);
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    WriteOldResults();
  }
}

// Two data folders that share their kernels folder through a symbolic link
// are one folder to the lock.
TEST_F(DataFolder, DataFoldersSharingAKernelsFolderShareItsLock) {
  WriteValidInputs();
  const fs::path other = work() / "other";
  for (const char* sub : {"inputs", "outputs"}) fs::create_directories(other / sub);
  fs::create_directory_symlink(dataRoot() / "kernels", other / "kernels");
  for (const char* input : {"inputs/Kernel.ker", "inputs/inputwave.txt"}) {
    fs::copy_file(dataRoot() / input, other / input);
  }
  FolderLock held;
  ASSERT_TRUE(held.Acquire({(dataRoot() / "kernels").string()}).ok());
  const auto before = Snapshot(work());
  EXPECT_TRUE(FailedWithOneLine(Run({"--data-dir", "other"}), 1,
                                {"other/kernels/: another run is using this folder"}));
  EXPECT_TRUE(Snapshot(work()) == before);
  held.Release();
  EXPECT_EQ(Run({"--data-dir", "other"}).exitStatus, 0);
}

// ---------------------------------------------------------------------------
// The plot never replaces one of the run's own files or a folder: a usage
// error, before anything is written. (A device is written into: see the
// output-stream tests.)

TEST_F(DataFolder, APlotNamingARunFileOrAFolderIsAUsageError) {
  struct Case {
    std::string plot;
    const char* expected;  // in the message, after the name given
  };
  WriteValidInputs();
  ASSERT_EQ(Run().exitStatus, 0);
  fs::create_symlink(dataRoot() / "outputs/HighPassOut.txt", work() / "link.svg");
  const Case cases[] = {
      {"C:/Brindlevar/inputs/inputwave.txt", "a file of the run itself"},
      {"C:/Brindlevar/outputs/LowPassOut.txt", "a file of the run itself"},
      {"./C:/Brindlevar//outputs/NotchOut.txt", "is C:/Brindlevar/outputs/NotchOut.txt, a file"},
      {"C:/Brindlevar/kernels/BandPass.txt", "a file of the run itself"},
      {"TempFile.txt", "a file of the run itself"},
      {"link.svg", "link.svg: is C:/Brindlevar/outputs/HighPassOut.txt, a file of the run"},
      {"C:/Brindlevar/outputs", "is a folder"},
      {"C:/Brindlevar/outputs/", "is a folder"},
  };
  const auto before = Snapshot(work());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plot);
    EXPECT_TRUE(FailedWithOneLine(Run({"--plot=" + c.plot}), 2, {c.plot + ": ", c.expected}));
    EXPECT_TRUE(Snapshot(work()) == before) << "a refused run changed the folder";
  }
  // The default name, outputs/responses.svg, as a link to an output.
  fs::create_symlink("HighPassOut.txt", dataRoot() / "outputs/responses.svg");
  const auto withLink = Snapshot(work());
  EXPECT_TRUE(FailedWithOneLine(Run({"--plot"}), 2, {"responses.svg: is ", "a file of the run"}));
  EXPECT_TRUE(Snapshot(work()) == withLink);
  EXPECT_TRUE(fs::is_symlink(dataRoot() / "outputs/responses.svg"));
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is no longer a device";
}

// Before the first run the outputs and the scratch file do not exist yet, so
// they cannot be recognised by their identity: another spelling of their
// names must be found out by the folder it names, or the plot would replace
// the run's own file.
TEST_F(DataFolder, APlotNamingARunFileNotYetWrittenIsAUsageError) {
  WriteValidInputs();
  for (const char* plot : {"./C:/Brindlevar/outputs/NotchOut.txt", "./TempFile.txt",
                           "C:/Brindlevar/kernels/../outputs/LowPassOut.txt"}) {
    SCOPED_TRACE(plot);
    // A data folder no run has written into yet.
    for (const char* sub : {"kernels", "outputs"}) {
      fs::remove_all(dataRoot() / sub);
      fs::create_directory(dataRoot() / sub);
    }
    fs::remove(work() / "TempFile.txt");
    const auto before = Snapshot(work());
    EXPECT_TRUE(FailedWithOneLine(Run({std::string("--plot=") + plot}), 2, {"a file of the run"}));
    EXPECT_TRUE(Snapshot(work()) == before);
  }
}

// ---------------------------------------------------------------------------
// Files the run replaces.

// A final name that is a link to a set-id program becomes a regular file of
// the run's own, without set-id bits; the program is left as it was.
TEST_F(DataFolder, ALinkToASetIdFileIsReplacedByAPlainFile) {
  WriteValidInputs();
  TempDir elsewhere;
  const std::string program = elsewhere.Write("program", "#!/bin/sh\n");
  ASSERT_EQ(chmod(program.c_str(), 04751), 0);
  const fs::path names[] = {dataRoot() / "outputs/LowPassOut.txt", dataRoot() / "kernels/Notch.txt",
                            work() / "TempFile.txt"};
  for (const fs::path& name : names) fs::create_symlink(program, name);
  const ToolResult result = Run();
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const fs::path& name : names) {
    struct stat info {};
    ASSERT_EQ(lstat(name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 07000, 0u) << name << ": " << std::oct << (info.st_mode & 07777);
    EXPECT_GT(CountCrLfLines(ReadFile(name)), 0) << name;
  }
  struct stat info {};
  ASSERT_EQ(stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 04751u);
  EXPECT_EQ(ReadFile(program), "#!/bin/sh\n");
}

// Started as from a shell with `ulimit -f`, SIGXFSZ at its default: the
// outputs, written by the filter threads, grow past the limit, and the run
// reports it instead of dying by the signal.
TEST_F(DataFolder, FileSizeLimitOnTheOutputsWithSigxfszAtItsDefault) {
  WriteParameters("40\n0.2\n0.1\n");
  std::string wave = "20000\n";  // outputs of about 200 KB each
  for (int i = 0; i <= 20000; ++i) wave += std::to_string(i % 7) + "e-1\n";
  WriteWave(wave);
  WriteOldResults();
  const auto before = Snapshot(work());
  const ChildSetup setup =
      ChildSetup().WithLimits(Limits{64 * 1024, RLIM_INFINITY}).WithDefaultSigxfsz();
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-j", "1"}, {"-j", "5"}, {"--line-flush"}}) {
    SCOPED_TRACE(mode[0]);
    const ToolResult result = RunTool(work(), mode, setup);
    EXPECT_NE(result.exitStatus, 128 + SIGXFSZ) << "killed by SIGXFSZ";
    EXPECT_TRUE(FailedWithOneLine(result, 1, {"C:/Brindlevar/outputs/", std::strerror(EFBIG)}));
    EXPECT_TRUE(Snapshot(work()) == before);
  }
}

// ---------------------------------------------------------------------------
// Messages.

TEST_F(DataFolder, PathsInMessagesAreEscapedOnOneLine) {
  struct Case {
    std::string dataDir;
    const char* expected;
  };
  for (const Case& c : {Case{"a\nb", "brindlevar: a\\x0Ab/inputs/: folder missing"},
                        Case{"a\\b", "brindlevar: a\\\\b/inputs/: folder missing"},
                        Case{"tab\there/", "brindlevar: tab\\x09here/inputs/: folder missing"}}) {
    SCOPED_TRACE(c.expected);
    EXPECT_TRUE(FailedWithOneLine(Run({"--data-dir", c.dataDir}), 1, {c.expected}));
  }
}

TEST_F(DataFolder, HelpOnAFullStandardOutputFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"design", "--help"}}) {
    SCOPED_TRACE(args[0]);
    const ToolResult result = RunTool(work(), args, ChildSetup().WithStdout("/dev/full"));
    EXPECT_TRUE(FailedWithOneLine(
        result, 1, {std::string("standard output: cannot write: ") + std::strerror(ENOSPC)}));
  }
}

// The batch run filters x[0..N] and ignores what follows, but says so: a
// wave whose first value 0 was taken for N would otherwise run "fine".
TEST_F(DataFolder, ValuesAfterTheLastCountedSampleAreIgnoredWithAWarning) {
  struct Case {
    const char* wave;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"0\n0.000125\n0.00025\n", "N is 0 but values follow x[0] on line 3; it is ignored"},
      {"1\n1\n2 3\n", "N is 1 but values follow x[1] on line 3; it is ignored"},
      {"1\r1\r2\r\r# end\r", "N is 1 but text follows x[1] on line 5; it is ignored"},
      {"1\n1 2\n  \n", ""},
  };
  WriteParameters(kGoodParameters);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    WriteWave(c.wave);
    const ToolResult result = Run();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string expected =
        *c.warning == '\0'
            ? ""
            : std::string("brindlevar: warning: C:/Brindlevar/inputs/inputwave.txt: ") + c.warning +
                  "\n";
    EXPECT_EQ(result.err, expected);
    // Only x[0..N] went through the filters: N + M + 2 lines in all.
    const std::string n = std::string(c.wave).substr(0, 1);
    EXPECT_EQ(CountCrLfLines(ReadFile(dataRoot() / "outputs/LowPassOut.txt")),
              std::stol(n) + 4 + 2);
  }
}

}  // namespace
}  // namespace brindlevar::testing
