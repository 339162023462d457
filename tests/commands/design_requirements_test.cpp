// `design` and `filter TYPE` by method, precision and requirements, run as
// the built tool: what they refuse (one line, its status, nothing written),
// full-precision kernels against an independent design, and a kernel from
// requirements that `design` writes and `filter` designs alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "design/full_precision_golden.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/value_file.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

bool IsEmptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

// Exit status `status`, nothing on standard output, and on standard error
// one line "brindlevar: ..." holding every text of `says`; a usage error
// adds the line that points at the command's help.
::testing::AssertionResult RefusedWithOneLine(const ToolResult& result, int status,
                                              const std::vector<std::string>& says) {
  const std::string& err = result.err;
  const std::size_t end = err.find('\n');
  const std::string first = err.substr(0, end);
  const std::string rest = end == std::string::npos ? "" : err.substr(end + 1);
  const std::string hint = status == 2 ? "Try 'brindlevar " : "";
  if (result.exitStatus != status || !result.out.empty() || first.rfind("brindlevar: ", 0) != 0 ||
      rest.rfind(hint, 0) != 0 || std::count(rest.begin(), rest.end(), '\n') != (status == 2)) {
    return ::testing::AssertionFailure()
           << "status " << result.exitStatus << ", stderr: " << err << ", stdout: " << result.out;
  }
  for (const std::string& text : says) {
    if (first.find(text) == std::string::npos) {
      return ::testing::AssertionFailure() << "no '" << text << "' in: " << first;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(DesignRequirementsTest, RefusesWhatCannotBeDesignedWithOneLineAndWritesNothing) {
  struct Case {
    Args args;
    int status;
    std::vector<std::string> says;
  };
  const Args lowpass = {"design", "lowpass", "--cutoff", "0.2", "-o", "k.txt"};
  auto with = [&](Args more, const Args& base) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  const Case cases[] = {
      // Requirements no kernel within the length limit meets say what they need.
      {with({"--transition", "1e-7", "--attenuation", "80"}, lowpass),
       2,
       {"need a kernel of about M = ", "limit of 1048575"}},
      {with({"--transition", "1e-4", "--attenuation", "100", "--design", "equiripple"}, lowpass),
       2,
       {"need a kernel of about M = ", "limit of 8190"}},
      {with({"--transition", "0.45", "--attenuation", "60"}, lowpass),
       2,
       {"--transition", "too wide"}},
      {{"design", "bandpass", "--band", "0.2:0.24", "--transition", "0.05", "--attenuation", "60"},
       2,
       {"too wide", "band's middle"}},
      {with({"--transition", "0.05", "--attenuation", "0"}, lowpass), 2, {"--attenuation", "'0'"}},
      {with({"--transition", "0.05", "--attenuation", "291"}, lowpass), 2, {"at most 290"}},
      // Targets beyond double precision, and bands of no width at 0.5 and
      // at 0 alike, are refused before any design.
      {with({"--transition", "0.05", "--attenuation", "60", "--ripple", "1e-13"}, lowpass),
       2,
       {"--ripple", "below what a double-precision kernel holds"}},
      {{"design", "lowpass", "--cutoff", "0.475", "--transition", "0.05", "--attenuation", "60",
        "-o", "k.txt"},
       2,
       {"--transition 0.05 is too wide"}},
      {{"design", "lowpass", "--cutoff", "0.025", "--transition", "0.05", "--attenuation", "60",
        "-o", "k.txt"},
       2,
       {"--transition 0.05 is too wide"}},
      // A length out of an optimal design's range is a usage error either way.
      {with({"--length", "1", "--transition", "0.05", "--design", "equiripple"}, lowpass),
       2,
       {"--length 1 is out of range for --design equiripple: 2 to 8190"}},
      {with({"--length", "8191", "--transition", "0.05", "--design", "least-squares"}, lowpass),
       2,
       {"--length 8191 is out of range for --design least-squares: 2 to 8190"}},
      {with({"--length", "50", "--transition", "0.05", "--attenuation", "60"}, lowpass),
       2,
       {"exclude each other"}},
      {with({"--length", "50", "--ripple", "0.1"}, lowpass), 2, {"--ripple needs --attenuation"}},
      {with({"--length", "50", "--design", "equiripple"}, lowpass), 2, {"needs --transition"}},
      {with({"--window", "hann"}, lowpass), 2, {"--window needs --length M"}},
      // Bands given edge by edge: each band's text, then the set.
      {with({"--pass", "0:0.1", "--stop", "0.1:0.5"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"--stop '0.1:0.5' touches --pass '0:0.1'", "transition between them"}},
      {with({"--stop", "0.2:0.5", "--pass", "0:0.25"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"--stop '0.2:0.5' overlaps --pass '0:0.25'"}},
      {with({"--pass", "0:0.1", "--stop", "0.2:0.6"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"--stop '0.2:0.6': HIGH '0.6' is out of range", "from 0 to 0.5"}},
      {with({"--stop", "0:0.1", "--pass", "0.2:0.5"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"lowpass takes one --pass band below one --stop band", "multiband"}},
      {with({"--pass", "0:0.1@0.5", "--stop", "0.2:0.5"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"lowpass takes", "gain 1"}},
      {with({"--pass", "0:0.1", "--stop", "0.15:0.3", "--pass", "0.35:0.4", "--stop", "0.45:"},
            {"design", "multiband", "-o", "k.txt"}),
       2,
       {"the window method (the default design) takes the bands of a lowpass",
        "equiripple or least-squares"}},
      {with({"--pass", "0:0.1/10", "--stop", "0.2:0.5"}, {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"--pass '0:0.1/10': a /WEIGHT is for --design equiripple"}},
      {with({"--stop", "0:0.1", "--stop", "0.2:0.5", "--design", "equiripple"},
            {"design", "multiband", "-o", "k.txt"}),
       2,
       {"at least one --pass band and one --stop band"}},
      {with({"--pass", "0:0.1", "--pass", "0.2:0.5@0.5", "--design", "least-squares"},
            {"design", "multiband", "-o", "k.txt"}),
       2,
       {"at least one --pass band and one --stop band"}},
      {{"design", "multiband", "-o", "k.txt"}, 2, {"multiband needs its bands: --pass"}},
      {with({"--pass", "0:0.1", "--stop", "0.2:0.5"}, lowpass), 2, {"leave out --cutoff"}},
      {with({"--pass", "0:0.1", "--stop", "0.2:0.5", "--length", "40"},
            {"design", "lowpass", "-o", "k.txt"}),
       2,
       {"exclude each other"}},
      {with({"--pass", "0:0.1", "--stop", "0.2:0.5", "--length", "41", "--design", "equiripple"},
            {"design", "highpass", "-o", "k.txt"}),
       2,
       {"highpass takes one --stop band below one --pass band"}},
      {with({"--stop", "0:0.1", "--pass", "0.2:0.5", "--length", "41", "--design", "equiripple"},
            {"design", "highpass", "-o", "k.txt"}),
       2,
       {"needs an even --length"}},
      {{"design", "lowpass", "--pass", "0:1kHz", "--stop", "2kHz:", "-o", "k.txt"},
       2,
       {"--pass '0:1kHz': HIGH '1kHz' is in Hz", "--rate HZ"}},
      {{"filter", "--kernel", "k.txt", "--stop", "0:0.1"}, 2, {"takes no design option", "--stop"}},
      {with({"--transition", "0.05", "--attenuation", "60", "--window", "hann"}, lowpass),
       2,
       {"--window does not go with requirements"}},
      {with({"--transition", "0.05", "--attenuation", "60", "--precision", "classic"}, lowpass),
       2,
       {"always full precision"}},
      {with({"--length", "50", "--design", "remez"}, lowpass), 2, {"'remez' is not one of"}},
      {{"design", "highpass", "--cutoff", "0.2", "--length", "51", "--precision", "full"},
       2,
       {"needs an even --length"}},
      {{"filter", "--kernel", "k.txt", "--attenuation", "60"},
       2,
       {"takes no design option", "--attenuation"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    TempDir dir;
    EXPECT_TRUE(RefusedWithOneLine(RunTool(dir.path(), c.args), c.status, c.says));
    EXPECT_TRUE(IsEmptyFolder(dir.path()));
  }
}

// Equiripple lengths an older exchange gave up on (rounding derailed it)
// are designed, in the search and at a length the user gives.
TEST(DesignRequirementsTest, EquiripplesThatOnceFailedAreDesigned) {
  TempDir dir;
  const Args telephone = {"design", "bandpass",      "--band",   "300Hz:3400Hz", "--transition",
                          "200Hz",  "--attenuation", "60",       "--ripple",     "0.5",
                          "--rate", "48000",         "--design", "equiripple",   "-o",
                          "k.txt"};
  for (const Args& more : {Args{}, Args{"--length", "488"}}) {
    Args args = telephone;
    args.insert(args.end(), more.begin(), more.end());
    SCOPED_TRACE(more.empty() ? "the search" : "--length 488");
    const ToolResult result = RunTool(dir.path(), args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    if (!more.empty()) {
      EXPECT_EQ(ReadValues(dir.path() / "k.txt").size(), 489u);
    }
  }
  const ToolResult narrow =
      RunTool(dir.path(), {"design", "bandpass", "--band", "0.2:0.3", "--transition", "0.0025",
                           "--attenuation", "80", "--ripple", "0.1", "--design", "equiripple",
                           "--length", "3000", "-o", "k.txt"});
  ASSERT_EQ(narrow.exitStatus, 0) << narrow.err;
  EXPECT_EQ(ReadValues(dir.path() / "k.txt").size(), 3001u);
}

// A length whose optimum lies beyond what double precision resolves is
// still designed: one warning line names what the kernel attains, as
// measured, and what gives the same result; the kernel is written.
TEST(DesignRequirementsTest, AnOptimumBeyondDoublePrecisionIsDesignedWithOneWarning) {
  TempDir dir;
  const ToolResult result =
      RunTool(dir.path(), {"design", "lowpass", "--cutoff", "0.15", "--transition", "0.1",
                           "--length", "400", "--design", "equiripple", "-o", "k.txt"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadValues(dir.path() / "k.txt").size(), 401u);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  for (const char* word : {"warning", "401 taps", "double precision", "passband deviation",
                           "stopband attenuation", "dB", "wider transition or fewer taps"}) {
    EXPECT_NE(result.err.find(word), std::string::npos) << word << ": " << result.err;
  }
  for (const char* internal : {"alternation", "rounding", "iterations", "exchange"}) {
    EXPECT_EQ(result.err.find(internal), std::string::npos) << result.err;
  }
}

// A search on a terminal shows the length it is designing once the delay
// has passed (here none), in a line that fits the terminal and is gone
// when the kernel is written; with a delay longer than the run, nothing.
TEST(DesignRequirementsTest, ASearchShowsItsProgressOnATerminal) {
  TempDir dir;
  const Args search = {"design", "lowpass",       "--cutoff", "0.2", "--transition",
                       "0.05",   "--attenuation", "60",       "-o",  "k.txt"};
  for (const unsigned short columns : std::vector<unsigned short>{12, 40, 80}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string drawn = RunOnTerminal(dir.path(), search, "0", columns);
    EXPECT_EQ(drawn.find("<exit status>"), std::string::npos) << drawn;
    ASSERT_NE(drawn.find("M = "), std::string::npos) << "no progress line: " << drawn;
    const std::vector<std::string> rows = TerminalRows(drawn);
    for (const std::string& row : rows) EXPECT_LT(row.size(), columns) << row;
    EXPECT_TRUE(rows.back().empty()) << "the line stays: " << rows.back();
  }
  EXPECT_EQ(RunOnTerminal(dir.path(), search, "600000", 80), "");
}

// With --digits 17 the full-precision kernel reads back to the doubles
// designed, which agree with scipy.signal.firwin to rounding.
TEST(DesignRequirementsTest, FullPrecisionKernelsAgreeWithAnIndependentDesign) {
  TempDir dir;
  for (const FullPrecisionGolden& golden : FullPrecisionGoldens()) {
    Args args = {"design",   golden.type,   "--length",    std::to_string(golden.m),
                 "--window", golden.window, "--precision", "full",
                 "--digits", "17",          "-o",          "k.txt"};
    const bool band = golden.upperCutoff != 0.0;
    char cutoffs[64];
    std::snprintf(cutoffs, sizeof cutoffs, band ? "%.17g:%.17g" : "%.17g", golden.cutoff,
                  golden.upperCutoff);
    args.insert(args.begin() + 2, {band ? "--band" : "--cutoff", cutoffs});
    SCOPED_TRACE(std::string(golden.type) + " " + golden.window);
    const ToolResult result = RunTool(dir.path(), args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<double> taps = ReadValues(dir.path() / "k.txt");
    ASSERT_EQ(taps.size(), golden.taps.size());
    double largest = 0.0;
    for (const double tap : golden.taps) largest = std::max(largest, std::abs(tap));
    for (std::size_t i = 0; i < taps.size(); ++i) {
      EXPECT_NEAR(taps[i], golden.taps[i], 1e-12 * largest) << "tap " << i;
    }
  }
}

// `filter TYPE` with requirements uses the very kernel `design` writes:
// written with 17 digits and read back, it filters to the same bytes.
TEST(DesignRequirementsTest, FilterDesignsTheKernelDesignWrites) {
  TempDir dir;
  std::string wave = "199\n";
  for (int i = 0; i < 200; ++i) wave += std::to_string(std::sin(0.37 * i)) + "\n";
  WriteFile(dir.path() / "in.txt", wave);
  const Args requirements = {"bandstop",     "--band",   "1.5kHz:3kHz",   "--rate", "10000",
                             "--transition", "500Hz",    "--attenuation", "50",     "--ripple",
                             "0.2",          "--design", "least-squares"};
  Args design = {"design"};
  design.insert(design.end(), requirements.begin(), requirements.end());
  design.insert(design.end(), {"--digits", "17", "--lf", "--report", "-o", "k.txt"});
  const ToolResult designed = RunTool(dir.path(), design);
  ASSERT_EQ(designed.exitStatus, 0) << designed.err;
  EXPECT_NE(
      designed.err.find("requirements: transition 500 Hz, attenuation 50 dB, ripple 0.2 dB: met"),
      std::string::npos)
      << designed.err;
  const std::string kernel = ReadFile(dir.path() / "k.txt");
  EXPECT_EQ(kernel.find('\r'), std::string::npos);
  const auto taps = static_cast<std::size_t>(std::count(kernel.begin(), kernel.end(), '\n'));
  EXPECT_EQ(taps % 2, 1u) << "a band-stop keeps an even M";

  Args onTheSpot = {"filter"};
  onTheSpot.insert(onTheSpot.end(), requirements.begin(), requirements.end());
  onTheSpot.insert(onTheSpot.end(), {"-i", "in.txt", "-o", "spot.txt"});
  ASSERT_EQ(RunTool(dir.path(), onTheSpot).exitStatus, 0);
  ASSERT_EQ(RunTool(dir.path(), {"filter", "--kernel", "k.txt", "-i", "in.txt", "-o", "file.txt"})
                .exitStatus,
            0);
  EXPECT_EQ(ReadFile(dir.path() / "spot.txt"), ReadFile(dir.path() / "file.txt"));
  EXPECT_EQ(ReadValues(dir.path() / "spot.txt", 1).size(), 200 + taps - 1);
}

// Kaiser's beta is a number of the report like the others: six digits, not
// the digits that read back to the same double.
TEST(DesignRequirementsTest, TheReportGivesKaisersBetaInItsOwnNumberFormat) {
  TempDir dir;
  const struct {
    const char* attenuation;
    const char* method;
  } cases[] = {
      {"60", "method: window kaiser:5.65326 (Kaiser's beta"},
      {"200", "method: window kaiser:21.0813 (Kaiser's beta"},
  };
  for (const auto& c : cases) {
    const ToolResult result =
        RunTool(dir.path(), {"design", "lowpass", "--cutoff", "0.1", "--transition", "0.05",
                             "--attenuation", c.attenuation, "--report", "-o", "k.txt"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find(c.method), std::string::npos) << result.err;
  }
}

// The plot draws what the kernel was asked to meet; a plot that cannot be
// written leaves no kernel behind either.
TEST(DesignRequirementsTest, PlotDrawsTheRequirementsAndFailsWithTheKernel) {
  TempDir dir;
  const Args design = {"design",        "lowpass", "--cutoff", "0.2", "--transition", "0.05",
                       "--attenuation", "70",      "--ripple", "0.1", "-o",           "k.txt"};
  Args plotted = design;
  plotted.insert(plotted.end(), {"--plot", "k.svg"});
  const ToolResult result = RunTool(dir.path(), plotted);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string svg = ReadFile(dir.path() / "k.svg");
  for (const char* drawn : {"requirement-edge", "requirement-attenuation", "requirement-ripple"}) {
    EXPECT_NE(svg.find(drawn), std::string::npos) << drawn;
  }

  TempDir empty;
  Args unwritable = design;
  unwritable.insert(unwritable.end(), {"--plot", "missing/k.svg"});
  EXPECT_TRUE(RefusedWithOneLine(RunTool(empty.path(), unwritable), 1, {"missing/k.svg"}));
  EXPECT_TRUE(IsEmptyFolder(empty.path()));
}

}  // namespace
}  // namespace brindlevar::testing
