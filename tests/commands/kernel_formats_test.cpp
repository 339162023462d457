// Kernel files in the signal formats, run as the built tool: `design`
// writes the format its output's name or --out-format says, with every tap
// as designed, and every command that reads a kernel reads it back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "signalio/signal_files.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A full-precision design, whose taps no six-digit text holds.
const Args kDesign = {"design",  "bandpass", "--length", "12",          "--band",
                      "0.1:0.2", "--rate",   "1",        "--precision", "full"};

// Each line goes through strtod, which stops at the first character that is not part of a number,
// so a trailing CR does no harm. A line with no number becomes 0.0 instead of an error, so callers
// must check the values or their count.
std::vector<double> ParseLines(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own folder
// and no test sees another's kernels.
class KernelFormatsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // TMPDIR is the working folder itself, so a temporary file the tool left there would show up in
  // a listing of the folder.
  ToolResult Tool(const Args& args) const {
    return RunTool(dir_.path(), args, ChildSetup().WithEnvironment("TMPDIR", dir_.path().string()));
  }
  // The extra arguments follow a copy of kDesign, so they can add options but not take one away.
  // The check for a missing --rate therefore spells out its whole command and calls Tool.
  ToolResult Design(const Args& more) const {
    Args args = kDesign;
    args.insert(args.end(), more.begin(), more.end());
    return Tool(args);
  }
  // The taps as designed: 17 digits read back to the same double.
  std::vector<double> ExactTaps() const {
    // Naming no output sends the text to standard output. A failure is only recorded here, because
    // ASSERT_EQ cannot be used in a function that returns a value; the caller's check of the size
    // stops the test.
    const ToolResult result = Design({"--digits", "17", "--lf"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return ParseLines(result.out);
  }

  TempDir dir_;
};

TEST_F(KernelFormatsTest, EachFormatHoldsEveryTapAndIsReadBackAsAKernel) {
  const std::vector<double> taps = ExactTaps();
  // A length of 12 gives 13 taps, one more than the number asked for. The shape (13,) checked at
  // the end rests on the same count.
  ASSERT_EQ(taps.size(), 13u);
  std::vector<double> rounded;
  // Going to float and back to double gives the very values an f32 file yields when read, so the
  // comparison below can be exact for that format too.
  for (const double tap : taps) rounded.push_back(static_cast<float>(tap));
  const struct {
    Args output;
    SignalFormat format;
    bool exact;  // f32 holds the taps rounded to floats
  } cases[] = {
      {{"-o", "k.npy"}, SignalFormat::kNpy, true},
      {{"-o", "k.f64"}, SignalFormat::kF64, true},
      {{"-o", "k.CSV", "--digits", "17"}, SignalFormat::kCsv, true},
      {{"-o", "k.wav"}, SignalFormat::kWav, true},
      {{"-o", "k.aiff"}, SignalFormat::kAiff, true},
      {{"-o", "k.f32"}, SignalFormat::kF32, false},
      {{"-o", "k.xyz", "--out-format", "npy"}, SignalFormat::kNpy, true},
      {{"-o", "k.csv", "--out-format", "f64"}, SignalFormat::kF64, true},
  };
  // A kernel named by its format reads back through filter and response
  // as the 17-digit text does.
  dir_.Write("exact.txt", Design({"--digits", "17"}).out);
  // The first line is the index of the last sample, not the count: 4 announces the five samples 1,
  // 0, 0.5, -2 and 3.
  dir_.Write("x.txt", "4\n1\n0\n0.5\n-2\n3\n");
  const ToolResult textFiltered = Tool({"filter", "--kernel", "exact.txt", "-i", "x.txt"});
  const ToolResult textResponse = Tool({"response", "exact.txt", "--points", "5"});
  for (const auto& c : cases) {
    const std::string& name = c.output[1];
    const ToolResult result = Design(c.output);
    ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.err;
    EXPECT_EQ(result.err, "") << name;
    // The format is passed in, not taken from the name, so k.xyz is read as NumPy and k.csv from
    // the last case as raw doubles.
    const ReadSignal read = ReadWholeSignal({Path(name), c.format, 1}, 4096);
    ASSERT_TRUE(read.outcome.ok) << name << ": " << read.outcome.message;
    EXPECT_EQ(read.info.channels, 1u) << name;
    // Comparing whole vectors checks the number of taps as well as each value, with no tolerance.
    EXPECT_EQ(read.values, c.exact ? taps : rounded) << name;
    // The commands below get only the name. k.xyz names no format, k.csv holds raw doubles under a
    // text name, and rounded f32 taps need not give the same output as the 17-digit text.
    if (!c.exact || ExtensionOf(name) == "xyz" || ExtensionOf(name) == "csv") continue;
    EXPECT_EQ(Tool({"filter", "--kernel", name, "-i", "x.txt"}).out, textFiltered.out) << name;
    // Each row starts with the kernel's name.
    std::string expected = textResponse.out;
    // The newline and the comma tie the match to the first field of a row. The 9 is the length of
    // "exact.txt", and at + 1 keeps the newline. Moving on by the new name's length ends on its
    // last character, before the next row's newline.
    for (std::size_t at = 0; (at = expected.find("\nexact.txt,", at)) != std::string::npos;) {
      expected.replace(at + 1, 9, name);
      at += name.size();
    }
    EXPECT_EQ(Tool({"response", name, "--points", "5"}).out, expected) << name;
  }
  // What numpy.load needs: version 1, little-endian doubles, a 1-D shape.
  const std::string npy = ReadFile(Path("k.npy"));
  // The length 8 is given explicitly because the last byte is NUL, where a plain C string would
  // end.
  EXPECT_EQ(npy.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)), 0);
  EXPECT_NE(npy.find("'descr': '<f8'"), std::string::npos);
  EXPECT_NE(npy.find("'shape': (13,)"), std::string::npos);
}

TEST_F(KernelFormatsTest, NamesOfNoSignalFormatKeepTheTextKernel) {
  const std::string text = Design({"-o", "-"}).out;
  ASSERT_FALSE(text.empty());
  fs::create_directories(Path("dir.d"));
  // The dot in dir.d belongs to the folder and the one in .hidden starts the name, so neither may
  // be taken for the start of an extension.
  for (const char* name : {"k.txt", "k", "k.ker", "k.KER", "k.kernel", ".hidden", "dir.d/k"}) {
    const ToolResult result = Design({"-o", name});
    ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.err;
    EXPECT_EQ(ReadFile(Path(name)), text) << name;
  }
}

TEST_F(KernelFormatsTest, AFormatThatWouldChangeTheTapsIsAUsageError) {
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{"-o", "k.xyz"}, "k.xyz: .xyz names no kernel format; end the name in .txt, .csv, .npy"},
      {{"-o", "k.flac"}, "k.flac: flac stores integers only"},
      {{"-o", "k.ogg"}, "k.ogg: ogg is lossy"},
      {{"-o", "k.txt", "--out-format", "flac"}, "--out-format flac: flac stores integers only"},
      {{"-o", "k.npy", "--digits", "17"}, "--digits is for text and csv kernels"},
      {{"-o", "k.f64", "--lf"}, "--lf is for text and csv kernels"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Design(c.args);
    EXPECT_EQ(result.exitStatus, 2) << c.args[1];
    EXPECT_EQ(result.out, "");
    // Position 0 ties the message to the start of the error text, while the rest of the line may
    // go on, as the list of name endings does.
    EXPECT_EQ(result.err.find("brindlevar: " + c.message), 0u) << result.err;
    EXPECT_NE(result.err.find("\nTry 'brindlevar design --help'"), std::string::npos);
  }
  // Audio carries a rate, which a kernel in cycles per sample does not have.
  const ToolResult noRate =
      Tool({"design", "lowpass", "--length", "4", "--cutoff", "0.1", "-o", "k.wav"});
  EXPECT_EQ(noRate.exitStatus, 2);
  EXPECT_NE(noRate.err.find("a wav kernel needs --rate HZ"), std::string::npos) << noRate.err;
  // This test writes no file of its own, so anything found here was left by a refused command, be
  // it an output or a temporary file.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    ADD_FAILURE() << "left " << entry.path().filename();
  }
}

TEST_F(KernelFormatsTest, AKernelFileOfMoreThanOneColumnIsRefused) {
  // A valid input of two samples, 1 and 2, so that the kernel is the only thing wrong.
  dir_.Write("x.txt", "1\n1\n2\n");
  dir_.Write("two.csv", "1,2\n3,4\n");
  // A single line that is no number leaves the file without a coefficient.
  dir_.Write("empty.csv", "h\n");
  const struct {
    std::string kernel;
    std::string message;
  } cases[] = {
      {"two.csv", "two.csv: has 2 columns; a kernel file holds one"},
      {"empty.csv", "empty.csv: holds no coefficient"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool({"filter", "--kernel", c.kernel, "-i", "x.txt", "-o", "y.txt"});
    // The status is 1, not 2, because the command line is sound and the fault lies in the file's
    // contents.
    EXPECT_TRUE(FailedWithOneLine(result, 1, {c.message})) << c.kernel;
    EXPECT_FALSE(fs::exists(Path("y.txt")));
  }
}

}  // namespace
}  // namespace brindlevar::testing
