// Runs the single-file commands (design, filter, plot) and holds what they
// write against the batch run's files, against the full output of the same
// filter, and against each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_text.h"
#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// `samples` six-digit values spread over many powers of ten (so that the
// output holds both notations), after a count line N unless countLine is
// false. Line ends alternate between LF and CR LF; both read the same.
std::string Wave(int samples, unsigned seed, bool countLine = true) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-7, 7);
  std::string text = countLine ? std::to_string(samples - 1) + "\r\n" : "";
  for (int i = 0; i < samples; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    text += WidenedPrintfG(value, 6) + (i % 2 == 0 ? "\n" : "\r\n");
  }
  return text;
}

// M+1 six-digit coefficients with no particular response: what is cut from
// the output does not depend on the kernel's values, only on M.
std::string KernelText(int length) {
  std::string text;
  for (int k = 0; k <= length; ++k) {
    text += WidenedPrintfG(std::sin(0.7 * k + 0.3) / (k + 1), 6) + "\r\n";
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\r\n") {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t at = text.find(end, from);
    if (at == std::string::npos) {
      lines.push_back(text.substr(from) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + end.size();
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

std::string Describe(const Args& args) {
  std::string text = "brindlevar";
  for (const std::string& word : args) text += " " + word;
  return text;
}

// A data folder for the batch run beside a working folder for the commands
// and a folder of their own as TMPDIR, so that whatever a command leaves
// behind shows.
class Toolkit : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    fs::create_directories(cmd());
    fs::create_directories(tmp());
  }
  fs::path cmd() const { return work() / "cmd"; }
  fs::path tmp() const { return work() / "tmp"; }
  fs::path inputWave() const { return dataRoot() / "inputs/inputwave.txt"; }
  std::string batchKernel(const std::string& name) const {
    return ReadFile(dataRoot() / "kernels" / (name + ".txt"));
  }
  std::string batchOutput(const std::string& name) const {
    return ReadFile(dataRoot() / "outputs" / (name + "Out.txt"));
  }

  ChildSetup Setup() const { return ChildSetup().WithEnvironment("TMPDIR", tmp().string()); }
  // Runs a command in cmd(), standard input from stdinFile (none: empty).
  ToolResult Tool(const Args& args, const fs::path& stdinFile = {}) const {
    ChildSetup setup = Setup();
    if (!stdinFile.empty()) setup.WithStdinFile(stdinFile.string());
    return RunTool(cmd(), args, setup);
  }
  // What a command that succeeds writes to standard output.
  // Standard output of a command that must succeed; its standard error
  // holds nothing but the warning an odd --length earns.
  std::string ToolOutput(const Args& args, const fs::path& stdinFile = {}) const {
    const ToolResult result = Tool(args, stdinFile);
    EXPECT_EQ(result.exitStatus, 0) << Describe(args) << ": " << result.err;
    EXPECT_EQ(result.err, OddLengthWarning(args)) << Describe(args);
    return result.out;
  }

  static std::string OddLengthWarning(const Args& args) {
    const auto length = std::find(args.begin(), args.end(), "--length");
    if (length == args.end() || length + 1 == args.end()) return "";
    const std::string& m = *(length + 1);
    if (m.empty() || (m.back() - '0') % 2 == 0) return "";
    return "brindlevar: warning: --length " + m +
           " is odd: the batch run's chain makes the kernel not symmetric (no linear phase); "
           "--precision full keeps it symmetric\n";
  }

  void RunBatch(const std::string& length, const std::string& centre, const std::string& halfWidth,
                const std::string& wave) {
    WriteParameters(length + "\n" + centre + "\n" + halfWidth + "\n");
    WriteWave(wave);
    const ToolResult result = Run();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
};

// Bands whose edges centre - half width and centre + half width are exact in
// binary, so that the batch run and a command given the edges design from
// the same cutoffs.
struct Band {
  const char* name;
  const char* length;
  const char* centre;
  const char* halfWidth;
  const char* low;
  const char* high;
};

constexpr Band kBands[] = {{"M300", "300", "0.1875", "0.0625", "0.125", "0.25"},
                           {"M61", "61", "0.25", "0.125", "0.125", "0.375"},
                           {"OddM31", "31", "0.3125", "0.0625", "0.25", "0.375"}};

// The kernel TYPE and options that design one of the batch run's kernels
// alone.
Args KernelWords(const std::string& kernel, const Band& band) {
  const std::string edges = std::string(band.low) + ":" + band.high;
  struct Row {
    const char* kernel;
    const char* type;
    const char* option;
    std::string value;
  };
  for (const Row& row :
       {Row{"LowPass", "lowpass", "--cutoff", band.low},
        Row{"LowPass2", "lowpass", "--cutoff", band.high},
        Row{"HighPass", "highpass", "--cutoff", band.high},
        Row{"Notch", "bandstop", "--band", edges}, Row{"BandPass", "bandpass", "--band", edges}}) {
    if (kernel == row.kernel) return {row.type, "--length", band.length, row.option, row.value};
  }
  ADD_FAILURE() << "no kernel " << kernel;
  return {};
}

Args Concat(Args first, const Args& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(Toolkit, DesignWritesTheBatchRunsKernelsByteForByte) {
  for (const Band& band : kBands) {
    SCOPED_TRACE(band.name);
    ASSERT_NO_FATAL_FAILURE(RunBatch(band.length, band.centre, band.halfWidth, "0\n1\n"));
    for (const std::string& kernel : kKernelNames) {
      const std::string expected = batchKernel(kernel);
      // The file first: every later run replaces it or must leave it alone.
      for (const Args& output : {Args{"-o", "k.txt"}, Args{}, Args{"-o", "-"}}) {
        const bool toFile = !output.empty() && output[1] != "-";
        SCOPED_TRACE(kernel + (output.empty() ? " default output" : " -o " + output[1]));
        const Args args = Concat(Concat({"design"}, KernelWords(kernel, band)), output);
        const ToolResult result = Tool(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, OddLengthWarning(args));
        EXPECT_EQ(toFile ? ReadFile(cmd() / "k.txt") : result.out, expected);
        if (toFile) {
          EXPECT_EQ(result.out, "");
        }
        // Neither the scratch file nor a temporary in the working folder,
        // nothing left in TMPDIR.
        EXPECT_EQ(Entries(cmd()), Names{"k.txt"});
        EXPECT_EQ(Entries(tmp()), Names{});
      }
    }
  }
}

TEST_F(Toolkit, RateTakesFrequenciesInHz) {
  WriteFile(cmd() / "x.txt", Wave(50, 1));
  struct Case {
    Args hz;
    Args cycles;
  };
  const Args design = {"design", "--length", "61"};
  const Args filter = {"filter", "--length", "40", "-i", "x.txt"};
  for (const Case& c : {
           Case{Concat(design, {"lowpass", "--cutoff", "1000", "--rate", "8000"}),
                Concat(design, {"lowpass", "--cutoff", "0.125"})},
           Case{Concat(design, {"highpass", "--rate", "44100", "--cutoff", "11025"}),
                Concat(design, {"highpass", "--cutoff", "0.25"})},
           Case{Concat(design, {"bandpass", "--band", "1000:2000", "--rate", "8000"}),
                Concat(design, {"bandpass", "--band", "0.125:0.25"})},
           // Quotients that are not exact: both sides round to the same double.
           Case{Concat(design, {"bandstop", "--band", "300:600", "--rate", "8000"}),
                Concat(design, {"bandstop", "--band", "0.0375:0.075"})},
           Case{Concat(filter, {"lowpass", "--cutoff", "1000", "--rate", "8000"}),
                Concat(filter, {"lowpass", "--cutoff", "0.125"})},
           Case{Concat(filter, {"bandpass", "--rate", "8000", "--band", "1000:2000"}),
                Concat(filter, {"bandpass", "--band", "0.125:0.25"})},
           // A unit says Hz without --rate changing what bare numbers mean.
           Case{Concat(design, {"lowpass", "--cutoff", "1kHz", "--rate", "8000"}),
                Concat(design, {"lowpass", "--cutoff", "0.125"})},
           Case{Concat(design, {"bandpass", "--band", "1000Hz:2khz", "--rate", "8000"}),
                Concat(design, {"bandpass", "--band", "0.125:0.25"})},
           Case{Concat(design, {"lowpass", "--cutoff", "0.002MHz", "--rate", "16000"}),
                Concat(design, {"lowpass", "--cutoff", "0.125"})},
       }) {
    const std::string inHz = ToolOutput(c.hz);
    EXPECT_NE(inHz, "");
    EXPECT_EQ(inHz, ToolOutput(c.cycles)) << Describe(c.hz);
  }
}

TEST_F(Toolkit, FilterWritesTheBatchRunsOutputsByteForByte) {
  const Band& band = kBands[0];
  // More samples than one block of the filter command.
  ASSERT_NO_FATAL_FAILURE(RunBatch(band.length, band.centre, band.halfWidth, Wave(5000, 2)));
  const std::string wave = inputWave().string();
  {
    SCOPED_TRACE("designed on the spot, standard input to standard output");
    EXPECT_EQ(
        ToolOutput({"filter", "bandpass", "--length", "300", "--band", "0.125:0.25"}, inputWave()),
        batchOutput("BandPass"));
  }
  for (const std::string& kernel : kKernelNames) {
    const std::string kernelFile = (dataRoot() / "kernels" / (kernel + ".txt")).string();
    const std::string expected = batchOutput(kernel);
    // Direct convolution is what the default picks for a kernel this short.
    for (const Args& way :
         {Args{"--kernel", kernelFile}, Concat({"--kernel", kernelFile}, {"--method", "direct"}),
          KernelWords(kernel, band)}) {
      SCOPED_TRACE(kernel + " " + way[0] + " " + way.back());
      const ToolResult result = Tool(Concat(Concat({"filter"}, way), {"-i", wave, "-o", "y.txt"}));
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.out + result.err, "");
      EXPECT_EQ(ReadFile(cmd() / "y.txt"), expected);
      EXPECT_EQ(Entries(cmd()), Names{"y.txt"});
      EXPECT_EQ(Entries(tmp()), Names{});
    }
  }
}

// The default convolves directly, in the exact order of summation, up to
// M = 1023 and by FFT above. Compared at 17 digits: at six the two methods
// nearly always agree.
TEST_F(Toolkit, DefaultMethodIsDirectUpTo1023) {
  WriteFile(cmd() / "x.txt", Wave(3000, 5));
  const Args filter = {"filter", "--kernel", "k.txt", "-i", "x.txt", "--digits", "17"};
  struct Case {
    int length;
    const char* sameAs;
  };
  for (const Case c : {Case{1023, "direct"}, Case{1024, "fft"}}) {
    WriteFile(cmd() / "k.txt", KernelText(c.length));
    EXPECT_EQ(ToolOutput(filter), ToolOutput(Concat(filter, {"--method", c.sameAs})))
        << "M = " << c.length;
  }
}

// A signal no longer than its kernel, kept whole because its length is
// known (from the count line, or read ahead to its end), gives the bytes of
// the direct sums made as the samples come in (--line-flush on an input
// without a count: no length known, no reading ahead), with `auto` too
// where the kernel is long enough for the FFT.
TEST_F(Toolkit, ASignalNoLongerThanItsKernelGivesTheDirectBytes) {
  struct Case {
    int samples;
    int length;
    const char* method;
    Args flags;
  };
  const Case cases[] = {
      {1, 40, "direct", {}},  {41, 40, "direct", {}},          {5, 300, "direct", {"--align"}},
      {30, 2000, "auto", {}}, {30, 2000, "auto", {"--align"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, M = " + std::to_string(c.length) + ", " +
                 c.method + " " + Describe(c.flags));
    WriteFile(cmd() / "k.txt", KernelText(c.length));
    WriteFile(cmd() / "x.txt", Wave(c.samples, 17, false));
    WriteFile(cmd() / "counted.txt", Wave(c.samples, 17, true));
    const Args common = Concat({"filter", "--kernel", "k.txt", "--digits", "17"}, c.flags);
    const Args uncounted = Concat(common, {"--no-count"});
    const std::string asTheyCome =
        ToolOutput(Concat(uncounted, {"--line-flush", "--method", "direct", "-i", "x.txt"}));
    ASSERT_FALSE(asTheyCome.empty());
    const Args method = {"--method", c.method};
    EXPECT_EQ(ToolOutput(Concat(uncounted, Concat(method, {"-i", "x.txt"}))), asTheyCome)
        << "read to its end";
    EXPECT_EQ(ToolOutput(Concat(uncounted, Concat(method, {"-i", "-"})), cmd() / "x.txt"),
              asTheyCome)
        << "from standard input";
    const std::vector<std::string> lines =
        SplitLines(ToolOutput(Concat(common, Concat(method, {"-i", "counted.txt"}))));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(JoinLines({lines.begin() + 1, lines.end()}), asTheyCome) << "length from the count";
  }
}

// One way of writing the output: the flags, whether the input has its
// count line, and which lines of the full output (count line first, then
// y[0] .. y[N+M]) it holds.
struct Shape {
  const char* name;
  Args flags;
  bool countedInput;
  std::function<std::vector<std::string>(const std::vector<std::string>& full, std::size_t h,
                                         std::size_t n)>
      lines;
  const char* lineEnd;
};

std::vector<std::string> Whole(const std::vector<std::string>& full, std::size_t, std::size_t) {
  return full;
}

std::vector<std::string> WithoutCount(const std::vector<std::string>& full, std::size_t,
                                      std::size_t) {
  return {full.begin() + 1, full.end()};
}

// y[H] .. y[H+N], after the count line if withCount.
std::vector<std::string> Aligned(const std::vector<std::string>& full, std::size_t h, std::size_t n,
                                 bool withCount) {
  std::vector<std::string> lines;
  if (withCount) lines.push_back(full[0]);
  for (std::size_t i = h; i <= h + n; ++i) lines.push_back(full.at(1 + i));
  return lines;
}

TEST_F(Toolkit, OutputShapesAreCutFromTheFullOutput) {
  auto aligned = [](const std::vector<std::string>& full, std::size_t h, std::size_t n) {
    return Aligned(full, h, n, true);
  };
  auto alignedWithoutCount = [](const std::vector<std::string>& full, std::size_t h,
                                std::size_t n) { return Aligned(full, h, n, false); };
  const std::vector<Shape> shapes = {
      {"align", {"--align"}, true, aligned, "\r\n"},
      // One sample per block: the values dropped at the start span blocks.
      {"align line-flush", {"--align", "--line-flush"}, true, aligned, "\r\n"},
      {"no-count", {"--no-count"}, false, WithoutCount, "\r\n"},
      {"no-count align", {"--no-count", "--align"}, false, alignedWithoutCount, "\r\n"},
      {"lf", {"--lf"}, true, Whole, "\n"},
      {"digits 6", {"--digits", "6"}, true, Whole, "\r\n"},
      {"line-flush", {"--line-flush"}, true, Whole, "\r\n"},
  };
  // Even and odd M with the same H; inputs shorter than H, and longer than a
  // block.
  for (const int length : {30, 31}) {
    WriteFile(cmd() / "k.txt", KernelText(length));
    const std::size_t h = static_cast<std::size_t>(length / 2);
    for (const int samples : {1, 4, 5000}) {
      WriteFile(cmd() / "x.txt", Wave(samples, 3));
      WriteFile(cmd() / "bare.txt", Wave(samples, 3, false));
      const std::vector<std::string> full =
          SplitLines(ToolOutput({"filter", "--kernel", "k.txt", "-i", "x.txt"}));
      ASSERT_EQ(full.size(), static_cast<std::size_t>(samples + length + 1));
      ASSERT_EQ(full[0], std::to_string(samples - 1));
      const std::size_t n = static_cast<std::size_t>(samples - 1);
      for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.name) + ", M = " + std::to_string(length) +
                     ", N = " + std::to_string(n));
        const Args args =
            Concat({"filter", "--kernel", "k.txt", "-i", shape.countedInput ? "x.txt" : "bare.txt"},
                   shape.flags);
        const ToolResult result = Tool(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, JoinLines(shape.lines(full, h, n), shape.lineEnd));
        // The half sample --align leaves of an odd M is said once.
        const bool align = std::find(args.begin(), args.end(), "--align") != args.end();
        EXPECT_EQ(result.err.find("brindlevar: warning: --align: k.txt has 32 taps (M = 31)"),
                  align && length % 2 != 0 ? 0 : std::string::npos)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
                  align && length % 2 != 0 ? 1 : 0);
      }
    }
  }
}

TEST_F(Toolkit, DigitsRoundTheSeventeenDigitValues) {
  WriteFile(cmd() / "k.txt", KernelText(12));
  WriteFile(cmd() / "x.txt", Wave(300, 4));
  const Args filter = {"filter", "--kernel", "k.txt", "-i", "x.txt"};
  const std::vector<std::string> exact = SplitLines(ToolOutput(Concat(filter, {"--digits", "17"})));
  ASSERT_EQ(exact.size(), 300u + 12 + 1);
  struct Case {
    Args flags;
    int digits;
  };
  for (const Case& c : {Case{{}, 6}, Case{{"--digits", "1"}, 1}, Case{{"--digits", "3"}, 3},
                        Case{{"--digits", "12"}, 12}, Case{{"--digits", "17"}, 17}}) {
    SCOPED_TRACE(c.digits);
    const std::vector<std::string> lines = SplitLines(ToolOutput(Concat(filter, c.flags)));
    ASSERT_EQ(lines.size(), exact.size());
    EXPECT_EQ(lines[0], exact[0]) << "the count line as read";
    // Seventeen digits read back to the double that was computed: rounding
    // it again must give the text written at fewer digits.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], WidenedPrintfG(std::strtod(exact[i].c_str(), nullptr), c.digits))
          << "line " << i + 1 << ": " << exact[i];
    }
  }
}

// A command that must fail: its exit status and what its message says.
struct BadCase {
  const char* name;
  Args args;
  int status;
  const char* expected;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class ToolkitErrors : public Toolkit, public ::testing::WithParamInterface<BadCase> {
 protected:
  void SetUp() override {
    Toolkit::SetUp();
    WriteFile(cmd() / "k.txt", "0.25\r\n0.5\r\n0.25\r\n");
    WriteFile(cmd() / "x.txt", "3\n1\n2\n3\n4\n");
    WriteFile(cmd() / "old.txt", "old\r\n");
    WriteFile(cmd() / "old.svg", "old\r\n");
    fs::create_directory(cmd() / "adir");
    WriteFile(cmd() / "empty.txt", "\r\n  \r\n");
    WriteFile(cmd() / "badk.txt", "0.25\n0.5\nabc\n");
    WriteFile(cmd() / "badx.txt", "3\n1\n2\nx3\n4\n");
    WriteFile(cmd() / "shortx.txt", "5\n1\n2\n");
  }
};

TEST_P(ToolkitErrors, ReportOneLineAndChangeNothing) {
  const BadCase& c = GetParam();
  const auto before = Snapshot(work());
  const ToolResult result = Tool(c.args);
  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> lines = SplitLines(result.err, "\n");
  // A usage error adds a line that points to the command's help.
  ASSERT_EQ(lines.size(), c.status == 2 ? 2u : 1u) << result.err;
  EXPECT_EQ(lines[0].rfind("brindlevar: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(".tmp-"), std::string::npos) << "names a temporary: " << lines[0];
  if (c.status == 2) {
    EXPECT_NE(lines[1].find("'brindlevar " + c.args[0] + " --help'"), std::string::npos)
        << "points to the help of the command: " << lines[1];
  }
  EXPECT_TRUE(Snapshot(work()) == before) << "a failed command changed the folder";
}

const Args kFilterK = {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "old.txt"};
const Args kFilterLowPass = {"filter", "lowpass", "--length", "8", "-i", "x.txt", "-o", "old.txt"};
const Args kFilterBandPass = {"filter", "bandpass", "--length", "8",
                              "-i",     "x.txt",    "-o",       "old.txt"};
const Args kDesignLowPass = {"design", "lowpass", "--length", "8"};
const Args kDesignLowPass2000 = {"design", "lowpass", "--length", "2000", "--cutoff", "0.1"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolkitErrors,
    ::testing::Values(
        BadCase{"MissingKernelFile",
                {"filter", "--kernel", "none.txt", "-i", "x.txt", "-o", "old.txt"},
                1,
                "none.txt: cannot open: file not found"},
        BadCase{"KernelFileIsAFolder",
                {"filter", "--kernel", "adir", "-i", "x.txt", "-o", "old.txt"},
                1,
                "adir: cannot open: is a folder"},
        BadCase{"KernelFileWithoutValues",
                {"filter", "--kernel", "empty.txt", "-i", "x.txt", "-o", "old.txt"},
                1,
                "empty.txt: holds no coefficient"},
        BadCase{"KernelFileWithABadValue",
                {"filter", "--kernel", "badk.txt", "-i", "x.txt", "-o", "old.txt"},
                1,
                "badk.txt: line 3: coefficient 'abc' is not a number"},
        BadCase{"DigitsZero", Concat(kFilterK, {"--digits", "0"}), 2,
                "--digits '0' is not a number from 1 to 17"},
        BadCase{"DigitsEighteen", Concat(kFilterK, {"--digits", "18"}), 2,
                "--digits '18' is not a number from 1 to 17"},
        BadCase{"LengthZero",
                {"filter", "lowpass", "--length", "0", "--cutoff", "0.1", "-i", "x.txt", "-o",
                 "old.txt"},
                2,
                "--length '0' is not a number from 1 to "},
        BadCase{"BandUpsideDown", Concat(kFilterBandPass, {"--band", "0.3:0.2"}), 2,
                "--band '0.3:0.2': LOW must be below HIGH"},
        BadCase{"CutoffAtHalf", Concat(kFilterLowPass, {"--cutoff", "0.5"}), 2,
                "--cutoff '0.5' is out of range"},
        BadCase{"CutoffZero", Concat(kFilterLowPass, {"--cutoff", "0"}), 2,
                "--cutoff '0' is out of range"},
        BadCase{"CutoffInHzWithoutARate", Concat(kFilterLowPass, {"--cutoff", "1000"}), 2,
                "between 0 and 0.5 (cycles per sample; half the rate); for frequencies in Hz "
                "write the unit, as in --cutoff '1000Hz' (an audio input gives the rate), or give "
                "the sampling rate with --rate HZ"},
        BadCase{"BandInHzWithoutARate", Concat(kFilterBandPass, {"--band", "300:3400"}), 2,
                "--band '300' is out of range: it must lie strictly between 0 and 0.5 (cycles per "
                "sample; half the rate); for frequencies in Hz write the unit, as in --band "
                "'300Hz:3400Hz' (an audio input gives the rate)"},
        BadCase{"CutoffWithAUnitButNoRate", Concat(kFilterLowPass, {"--cutoff", "300Hz"}), 2,
                "--cutoff '300Hz' is in Hz, but no sampling rate is known"},
        BadCase{"BandEdgeWithAUnitButNoRate", Concat(kFilterBandPass, {"--band", "0.1:3kHz"}), 2,
                "--band '3kHz' is in Hz, but no sampling rate is known"},
        BadCase{"UnitWithoutANumber", Concat(kFilterLowPass, {"--cutoff", "kHz", "--rate", "8000"}),
                2, "--cutoff 'kHz' is not a number"},
        BadCase{"CutoffAtHalfTheRate",
                Concat(kFilterLowPass, {"--cutoff", "4000", "--rate", "8000"}), 2,
                "--cutoff '4000' is out of range: it must lie strictly between 0 and 4000 Hz"},
        BadCase{"CutoffBeyondHalfTheRate",
                Concat(kFilterLowPass, {"--cutoff", "5000", "--rate", "8000"}), 2,
                "--cutoff '5000' is out of range"},
        BadCase{"BandEdgeAtHalfTheRate",
                Concat(kFilterBandPass, {"--band", "1000:4000", "--rate", "8000"}), 2,
                "--band '4000' is out of range"},
        BadCase{"UnknownWindow", Concat(kFilterLowPass, {"--cutoff", "0.1", "--window", "parzen"}),
                2, "--window 'parzen'"},
        BadCase{"UnknownType",
                {"filter", "wobble", "--length", "8", "--cutoff", "0.1", "-i", "x.txt", "-o",
                 "old.txt"},
                2,
                "kernel type 'wobble' is not one of lowpass, highpass, bandpass, bandstop"},
        BadCase{"TypeAndKernelFile",
                Concat(kFilterLowPass, {"--cutoff", "0.1", "--kernel", "k.txt"}), 2,
                "filter takes --kernel FILE or a kernel TYPE, not both"},
        BadCase{"NeitherTypeNorKernelFile",
                {"filter", "-i", "x.txt", "-o", "old.txt"},
                2,
                "filter needs either --kernel FILE or a kernel TYPE"},
        BadCase{"OutputIntoAMissingFolder",
                {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "nofolder/y.txt"},
                1,
                "nofolder/y.txt: "},
        BadCase{"OutputIsAFolder",
                {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "adir"},
                2,
                "adir: is a folder"},
        BadCase{"MissingInput",
                {"filter", "--kernel", "k.txt", "-i", "none.txt", "-o", "old.txt"},
                1,
                "none.txt: cannot open: file not found"},
        BadCase{"InputWithABadSample",
                {"filter", "--kernel", "k.txt", "-i", "badx.txt", "-o", "old.txt"},
                1,
                "badx.txt: line 4: sample 'x3' is not a number"},
        BadCase{"InputShorterThanItsCountLine",
                {"filter", "--kernel", "k.txt", "-i", "shortx.txt", "-o", "old.txt"},
                1,
                "shortx.txt: holds 2 samples, but its count line says N = 5"},
        BadCase{"DesignLengthZero",
                {"design", "lowpass", "--length", "0", "--cutoff", "0.1", "-o", "old.txt"},
                2,
                "--length '0' is not a number from 1 to "},
        BadCase{"DesignAWindowWithoutLength",
                {"design", "lowpass", "--cutoff", "0.1", "--window", "hann", "-o", "old.txt"},
                2,
                "--window needs --length M"},
        BadCase{"DesignLowPassGivenABand",
                Concat(kDesignLowPass, {"--band", "0.1:0.2", "-o", "old.txt"}), 2,
                "lowpass needs --cutoff F (and no --band)"},
        BadCase{"DesignIntoAMissingFolder",
                Concat(kDesignLowPass, {"--cutoff", "0.1", "-o", "nofolder/k.txt"}), 1,
                "nofolder/k.txt: "},
        BadCase{"DesignOutputIsAFolder", Concat(kDesignLowPass, {"--cutoff", "0.1", "-o", "adir"}),
                2, "adir: is a folder"},
        BadCase{"PlotOfAMissingFile",
                {"plot", "k.txt", "none.txt", "-o", "old.svg"},
                1,
                "none.txt: cannot open: file not found"},
        BadCase{"PlotRateZero",
                {"plot", "k.txt", "--rate", "0", "-o", "old.svg"},
                2,
                "--rate '0' is not a positive number"}),
    [](const ::testing::TestParamInfo<BadCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// A command never replaces a file it reads, whatever name the output gives
// it, and a kernel file is used as it is, never with design options that
// would silently be ignored.
INSTANTIATE_TEST_SUITE_P(
    OwnInputs, ToolkitErrors,
    ::testing::Values(BadCase{"FilterOutputIsItsInput",
                              {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "x.txt"},
                              2,
                              "x.txt: input file is output file x.txt"},
                      BadCase{"FilterOutputIsItsInputByAnotherName",
                              {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "./x.txt"},
                              2,
                              "x.txt: input file is output file ./x.txt"},
                      BadCase{"FilterOutputIsItsKernel",
                              {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "k.txt"},
                              2,
                              "k.txt: input file is output file k.txt"},
                      BadCase{"PlotOutputIsOneOfItsKernels",
                              {"plot", "k.txt", "-o", "k.txt"},
                              2,
                              "k.txt: input file is output file k.txt"},
                      BadCase{"KernelFileWithACutoff", Concat(kFilterK, {"--cutoff", "0.1"}), 2,
                              "--kernel FILE takes no design option, but --cutoff was given"},
                      BadCase{"KernelFileWithALength", Concat(kFilterK, {"--length", "8"}), 2,
                              "--kernel FILE takes no design option, but --length was given"},
                      BadCase{"KernelFileWithAWindow", Concat(kFilterK, {"--window", "hann"}), 2,
                              "--kernel FILE takes no design option, but --window was given"}),
    [](const ::testing::TestParamInfo<BadCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// An empty file name is a usage error, found before anything is designed.
INSTANTIATE_TEST_SUITE_P(
    EmptyFileNames, ToolkitErrors,
    ::testing::Values(BadCase{"DesignOutputEmpty",
                              Concat(kDesignLowPass, {"--cutoff", "0.1", "-o", ""}), 2,
                              "--output needs a file name"},
                      BadCase{"FilterOutputEmpty",
                              {"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", ""},
                              2,
                              "--output needs a file name"},
                      BadCase{"FilterInputEmpty",
                              {"filter", "--kernel", "k.txt", "-i", "", "-o", "old.txt"},
                              2,
                              "--input needs a file name"}),
    [](const ::testing::TestParamInfo<BadCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// A kernel designed on the spot is made in a folder under TMPDIR; when that
// cannot be created the message must say where it was tried.
TEST_F(Toolkit, AnUnusableTmpdirIsNamed) {
  WriteFile(cmd() / "x.txt", "0\n1\n");
  const fs::path gone = work() / "gone";
  const auto before = Snapshot(work());
  for (const Args& args :
       {Args{"design", "lowpass", "--length", "8", "--cutoff", "0.1"},
        Args{"filter", "lowpass", "--length", "8", "--cutoff", "0.1", "-i", "x.txt"}}) {
    const ToolResult result =
        RunTool(cmd(), args, ChildSetup().WithEnvironment("TMPDIR", gone.string()));
    EXPECT_EQ(result.exitStatus, 1) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(SplitLines(result.err, "\n").size(), 1u) << result.err;
    EXPECT_NE(result.err.find(gone.string()), std::string::npos) << result.err;
  }
  EXPECT_TRUE(Snapshot(work()) == before);
}

// The design's own files live in a private folder the user never sees: a
// failure there (here the file size limit) names the user's output and where
// the folder was, never a scratch file that seems to be in the working folder.
TEST_F(Toolkit, ADesignFailureNamesTheOutputNotAScratchFile) {
  Limits limits;
  limits.fileSize = 4096;  // the raw coefficients of M = 2000 need more
  const auto before = Snapshot(work());
  const ToolResult result =
      RunTool(cmd(), Concat(kDesignLowPass2000, {"-o", "lp.txt"}), Setup().WithLimits(limits));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.rfind("brindlevar: lp.txt: cannot design the kernel: ", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find("File too large (in a temporary folder in " + tmp().string() + ")"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("TempFile.txt"), std::string::npos) << result.err;
  EXPECT_TRUE(Snapshot(work()) == before);
}

// "--" ends the options: a file whose name starts with '-' can follow it.
TEST_F(Toolkit, DoubleDashEndsTheOptions) {
  WriteFile(cmd() / "-k.txt", KernelText(8));
  const ToolResult result = Tool({"plot", "-o", "k.svg", "--", "-k.txt"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(ReadFile(cmd() / "k.svg").find("-k.txt"), std::string::npos);
}

TEST_F(Toolkit, ManyFilterCommandsAtOnceIntoOneFolder) {
  WriteFile(cmd() / "k.txt", KernelText(40));
  constexpr std::size_t kCommands = 6;
  // Half of them design their kernel in a private folder of TMPDIR.
  const std::vector<Args> kernels = {
      {"--kernel", "k.txt"},
      {"lowpass", "--length", "50", "--cutoff", "0.1"},
      {"--kernel", "k.txt", "--align"},
      {"bandpass", "--length", "64", "--band", "0.1:0.3"},
      {"--kernel", "k.txt", "--lf"},
      {"highpass", "--length", "33", "--cutoff", "0.2", "--window", "hamming"},
  };
  for (std::size_t i = 0; i < kCommands; ++i) {
    WriteFile(cmd() / "in" / ("x" + std::to_string(i) + ".txt"),
              Wave(2000 + 300 * static_cast<int>(i), static_cast<unsigned>(10 + i)));
  }
  auto command = [&](std::size_t i, const std::string& folder) {
    const std::string id = std::to_string(i);
    return Concat(Concat({"filter"}, kernels[i]),
                  {"-i", "in/x" + id + ".txt", "-o", folder + "/y" + id + ".txt"});
  };
  fs::create_directories(cmd() / "ref");
  for (std::size_t i = 0; i < kCommands; ++i) {
    const ToolResult result = Tool(command(i, "ref"));
    ASSERT_EQ(result.exitStatus, 0) << i << ": " << result.err;
  }
  fs::create_directories(cmd() / "out");
  std::vector<std::unique_ptr<ToolProcess>> running;
  for (std::size_t i = 0; i < kCommands; ++i) {
    running.push_back(std::make_unique<ToolProcess>(cmd(), command(i, "out"), Setup()));
  }
  for (std::size_t i = 0; i < kCommands; ++i) {
    const ProcessResult result = running[i]->Wait();
    EXPECT_FALSE(result.timedOut) << i;
    EXPECT_EQ(result.tool.exitStatus, 0) << i << ": " << result.tool.err;
  }
  Names expectedNames;
  for (std::size_t i = 0; i < kCommands; ++i) {
    const std::string name = "y" + std::to_string(i) + ".txt";
    expectedNames.push_back(name);
    EXPECT_EQ(ReadFile(cmd() / "out" / name), ReadFile(cmd() / "ref" / name)) << name;
  }
  EXPECT_EQ(Entries(cmd() / "out"), expectedNames) << "nothing but the outputs";
  EXPECT_EQ(Entries(tmp()), Names{});
}

TEST_F(Toolkit, SignalDuringFilterKeepsTheOldOutput) {
  WriteFile(cmd() / "k.txt", KernelText(8));
  WriteFile(cmd() / "y.txt", "old\r\n");
  const auto before = Snapshot(work());
  signal(SIGPIPE, SIG_IGN);  // a write after the command has ended must not end the test
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ToolProcess process(cmd(), {"filter", "--kernel", "k.txt", "-o", "y.txt", "--line-flush"},
                      Setup().WithStdin(ends[0]));
  close(ends[0]);
  // Fewer samples than the count line promises: the command writes what it
  // has, then waits for the rest, and the signal reaches it there however
  // fast the machine is.
  const std::string firstPart = "1000\n" + Wave(100, 6, false);
  ASSERT_EQ(write(ends[1], firstPart.data(), firstPart.size()),
            static_cast<ssize_t>(firstPart.size()));
  const auto deadline = std::chrono::steady_clock::now() + HangDeadline();
  bool writing = false;
  while (!writing && process.Running() && std::chrono::steady_clock::now() < deadline) {
    writing = TemporaryHasData(cmd());
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(writing) << "the command ended before it wrote its output";
  process.Signal(SIGTERM);
  const ProcessResult result = process.Wait();
  close(ends[1]);
  EXPECT_EQ(result.tool.exitStatus, 128 + SIGTERM) << result.tool.err;
  EXPECT_TRUE(Snapshot(work()) == before) << "an interrupted command changed the folder";
}

// Counts the curves and reads the panel titles of a plot, in order.
struct PlotContent {
  std::size_t curves = 0;
  std::vector<std::string> titles;
};

PlotContent ReadPlot(const std::string& svg) {
  PlotContent content;
  for (std::size_t at = svg.find("<polyline class=\"curve\""); at != std::string::npos;
       at = svg.find("<polyline class=\"curve\"", at + 1)) {
    ++content.curves;
  }
  for (std::size_t at = svg.find("class=\"panel-title\""); at != std::string::npos;
       at = svg.find("class=\"panel-title\"", at + 1)) {
    const std::size_t from = svg.find('>', at) + 1;
    content.titles.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return content;
}

TEST_F(Toolkit, PlotDrawsOnePanelPerKernelFile) {
  WriteFile(cmd() / "a.txt", KernelText(8));
  WriteFile(cmd() / "b.txt", "0.25\n0.5\n0.25\n");
  WriteFile(cmd() / "c.txt", KernelText(31));
  struct Case {
    Args args;
    const char* file;  // "-": standard output
    Names titles;
    const char* axis;
  };
  for (const Case& c : {
           Case{{"plot", "a.txt", "-o", "one.svg"},
                "one.svg",
                {"a.txt"},
                "frequency (cycles/sample)"},
           Case{{"plot", "c.txt", "a.txt", "b.txt", "--rate", "8000", "-o", "hz.svg"},
                "hz.svg",
                {"c.txt", "a.txt", "b.txt"},
                "frequency (Hz)"},
           Case{{"plot", "b.txt", "c.txt"},
                "responses.svg",
                {"b.txt", "c.txt"},
                "frequency (cycles/sample)"},
           Case{{"plot", "a.txt", "b.txt", "-o", "-"},
                "-",
                {"a.txt", "b.txt"},
                "frequency (cycles/sample)"},
       }) {
    SCOPED_TRACE(c.file);
    const std::string out = ToolOutput(c.args);
    const bool toStdout = std::string(c.file) == "-";
    const std::string svg = toStdout ? out : ReadFile(cmd() / c.file);
    if (!toStdout) {
      EXPECT_EQ(out, "");
    }
    EXPECT_NE(svg.rfind("</svg>"), std::string::npos);
    const PlotContent content = ReadPlot(svg);
    EXPECT_EQ(content.curves, c.titles.size());
    EXPECT_EQ(content.titles, c.titles);
    EXPECT_NE(svg.find(c.axis), std::string::npos);
  }
  EXPECT_EQ(Entries(cmd()),
            (Names{"a.txt", "b.txt", "c.txt", "hz.svg", "one.svg", "responses.svg"}));
}

// The direct method's running sums through a low-pass overshoot its values,
// so with samples near the largest double they pass it where the filtered
// value does not. Only a value beyond it is an overflow. The reference is
// summed in long double, whose exponent has room for every sum, and allowed
// the direct sum's rounding bound (M+1)·2^-53·sum |h·x|.
TEST_F(Toolkit, DirectFilterOverflowsOnlyWhereTheValueDoes) {
  EXPECT_EQ(ToolOutput({"design", "lowpass", "--length", "2000", "--cutoff", "0.1", "-o", "k.txt"}),
            "");
  std::vector<double> kernel;
  const std::string kernelText = ReadFile(cmd() / "k.txt");
  char* end = nullptr;
  for (const char* at = kernelText.c_str();; at = end) {
    const double h = std::strtod(at, &end);
    if (end == at) break;
    kernel.push_back(h);
  }
  ASSERT_EQ(kernel.size(), 2001u);
  const std::size_t m = kernel.size() - 1;
  const std::size_t samples = 5001;
  for (const char* sample : {"1.6e308", "1.7e308"}) {
    SCOPED_TRACE(sample);
    std::string wave = std::to_string(samples - 1) + "\n";
    for (std::size_t i = 0; i < samples; ++i) wave += std::string(sample) + "\n";
    WriteFile(cmd() / "x.txt", wave);
    const double x = std::strtod(sample, nullptr);
    std::vector<long double> want(samples + m);
    std::vector<long double> bound(samples + m);
    std::size_t firstOverflow = 0;  // input line of the first value beyond the largest double
    bool plainOverflows = false;
    for (std::size_t n = 0; n < want.size(); ++n) {
      double plain = 0.0;  // the sum as it ran before: oldest product first
      long double sum = 0.0L;
      long double magnitude = 0.0L;
      for (std::size_t k = std::min(m, n) + 1; k-- > (n >= samples ? n - samples + 1 : 0);) {
        plain += kernel[k] * x;
        sum += static_cast<long double>(kernel[k]) * x;
        magnitude += std::fabs(static_cast<long double>(kernel[k]) * x);
      }
      want[n] = sum;
      bound[n] = std::ldexp(static_cast<long double>(m + 1) * magnitude, -53);
      const bool fits = std::isfinite(static_cast<double>(sum));
      // Neither sure to fit nor sure not to: the row would test nothing.
      ASSERT_EQ(fits, std::isfinite(static_cast<double>(sum + (sum > 0 ? bound[n] : -bound[n]))));
      ASSERT_EQ(fits, std::isfinite(static_cast<double>(sum - (sum > 0 ? bound[n] : -bound[n]))));
      if (!fits && firstOverflow == 0) firstOverflow = n < samples ? n + 2 : 0;
      plainOverflows = plainOverflows || (fits && !std::isfinite(plain));
    }
    ASSERT_TRUE(plainOverflows) << "no running sum passes the largest double";

    fs::remove(cmd() / "y.txt");
    const ToolResult result = Tool({"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "y.txt",
                                    "--method", "direct", "--digits", "17"});
    if (firstOverflow != 0) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "brindlevar: y.txt: the filtered value at x.txt line " +
                                std::to_string(firstOverflow) +
                                " overflows (beyond the largest double); scale the input down\n");
      EXPECT_FALSE(fs::exists(cmd() / "y.txt"));
      continue;
    }
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(ReadFile(cmd() / "y.txt"));
    ASSERT_EQ(lines.size(), want.size() + 1);
    EXPECT_EQ(lines[0], std::to_string(samples - 1));
    for (std::size_t n = 0; n < want.size(); ++n) {
      const double got = std::strtod(lines[n + 1].c_str(), nullptr);
      ASSERT_LE(std::fabs(got - want[n]), bound[n])
          << "output line " << n + 2 << ": " << lines[n + 1];
    }
  }
}

// filter's input has one sample per line: a two-column file, or a %g file
// whose first value 0 would be taken for N, fails instead of filtering the
// wrong numbers; the count line's message says when --no-count is meant.
TEST_F(Toolkit, FilterInputIsOneSamplePerLine) {
  struct Case {
    const char* input;
    Args options;
    const char* expected;  // the whole of stderr; empty: success
  };
  const Case cases[] = {
      {"0 1\n0.000125 2\n",
       {"--no-count"},
       "x.txt: line 1: more than one number on the line; the input has one sample per line"},
      {"0\n0.000125\n0.00025\n",
       {},
       "x.txt: N is 0 but values follow x[0] on line 3; without a count line use --no-count"},
      {"0.5\n1\n",
       {},
       "x.txt: line 1: sample count '0.5' is not a whole number; if the input has no count "
       "line, use --no-count"},
      {"0x10\n1\n",
       {},
       "x.txt: line 1: sample count '0x10' is not a number (text directly after the number); if "
       "the input has no count line, use --no-count"},
      {"0\r2\r\rx\r", {}, "x.txt: line 4: value after x[0] 'x' is not a number"},
      {"1\r2\r3\r\r", {}, ""},
  };
  WriteFile(cmd() / "k.txt", "0.25\r\n0.5\r\n0.25\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    WriteFile(cmd() / "x.txt", c.input);
    fs::remove(cmd() / "y.txt");
    const ToolResult result =
        Tool(Concat({"filter", "--kernel", "k.txt", "-i", "x.txt", "-o", "y.txt"}, c.options));
    if (*c.expected == '\0') {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(ReadFile(cmd() / "y.txt"), "1\r\n0.5\r\n1.75\r\n2\r\n0.75\r\n");
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, std::string("brindlevar: ") + c.expected + "\n");
    EXPECT_FALSE(fs::exists(cmd() / "y.txt"));
  }
}

}  // namespace
}  // namespace brindlevar::testing
