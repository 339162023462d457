// Runs `response` and the further panels of `plot` as the built tool: what
// they write, and that a failure writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Rows compares the first line with this text exactly and expects five fields per row, so a new
// column means changing this, Row and Rows together.
const std::string kHeader = "kernel,frequency,magnitude_db,phase_rad,group_delay_samples";

// Every kernel file the tests use, in a fresh working folder.
class ResponseCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exactly symmetric: M = 2 and M = 5, so the group delay is 1 and 2.5.
    temp_.Write("tri.txt", "0.25\r\n0.5\r\n0.25\r\n");
    // The six taps add up to 1, as tri.txt's three do, which is what puts the magnitude at
    // frequency 0 at 0 dB. This file ends its lines with LF and tri.txt with CRLF, so both endings
    // are read.
    temp_.Write("six.txt", "-0.01\n0.2\n0.31\n0.31\n0.2\n-0.01\n");
    temp_.Write("bad.txt", "0.25\n0.5x\n0.25\n");
    // An existing folder for the OutputIsAFolder case to name as its output.
    fs::create_directories(temp_.path() / "adir");
  }
  ToolResult Tool(const Args& args) const { return RunTool(temp_.path(), args); }
  std::string Read(const std::string& name) const { return ReadFile(temp_.path() / name); }
  fs::path work() const { return temp_.path(); }

 private:
  TempDir temp_;
};

// The members stand in the order of the header's columns, because Rows fills them by position.
struct Row {
  std::string kernel;
  double frequency, magnitudeDb, phaseRad, groupDelay;
};

// The whole field must be a number: from_chars skips no leading space, and the check on ptr
// rejects trailing text, so "0.5x" fails. It does accept "-inf", the decibel value of a zero
// magnitude. A field that does not parse records a failure and yields 0.0.
double Number(const std::string& text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
  return value;
}

// The rows after the header line, which must be exactly kHeader; every line
// ends with LF.
std::vector<Row> Rows(const std::string& csv) {
  std::vector<Row> rows;
  EXPECT_EQ(csv.substr(0, kHeader.size() + 1), kHeader + "\n");
  EXPECT_TRUE(!csv.empty() && csv.back() == '\n');
  std::size_t at = csv.find('\n') + 1;
  while (at < csv.size()) {
    const std::size_t end = csv.find('\n', at);
    std::vector<std::string> fields;
    // Splits one line at its commas. A comma beyond the end of the line belongs to a later row, so
    // the last field runs to the newline instead. Quotes are not understood, so kernel names in
    // these tests must hold no comma.
    for (std::size_t from = at;;) {
      const std::size_t comma = csv.find(',', from);
      if (comma == std::string::npos || comma > end) {
        fields.push_back(csv.substr(from, end - from));
        break;
      }
      fields.push_back(csv.substr(from, comma - from));
      from = comma + 1;
    }
    EXPECT_EQ(fields.size(), 5u) << csv.substr(at, end - at);
    // The failed expectation above does not stop the function, so this guard keeps fields[4] from
    // being read when a row is too short.
    if (fields.size() == 5) {
      rows.push_back(
          {fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3]), Number(fields[4])});
    }
    at = end + 1;
  }
  return rows;
}

TEST_F(ResponseCommand, WritesOneRowPerKernelAndFrequency) {
  struct Case {
    Args args;
    const char* file;  // "": standard output
    std::vector<std::string> kernels;
    std::size_t points;
    double halfRate;  // the last frequency
  };
  // The first case gives no --points and so fixes the default of 2049. Without --rate, frequencies
  // are in cycles per sample and end at 0.5; with 8000 they end at half of it, 4000.
  const Case cases[] = {
      {{"response", "tri.txt", "-o", "t.csv"}, "t.csv", {"tri.txt"}, 2049, 0.5},
      {{"response", "six.txt", "tri.txt", "--points", "9"}, "", {"six.txt", "tri.txt"}, 9, 0.5},
      {{"response", "tri.txt", "--rate", "8000", "--points", "5", "-o", "-"},
       "",
       {"tri.txt"},
       5,
       4000.0},
      {{"response", "--points", "1", "tri.txt"}, "", {"tri.txt"}, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolResult result = Tool(c.args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string csv = *c.file ? Read(c.file) : result.out;
    if (*c.file) {
      EXPECT_EQ(result.out, "");
    }
    const std::vector<Row> rows = Rows(csv);
    // This must stop the test on a mismatch, since the row index picks the kernel below and
    // rows.front() needs a row.
    ASSERT_EQ(rows.size(), c.kernels.size() * c.points);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      // Rows come grouped by kernel, in the order of the arguments. With 9 points, row 10 is the
      // second row of the second kernel: 10 / 9 = 1 and 10 % 9 = 1.
      const std::size_t j = i % c.points;
      EXPECT_EQ(row.kernel, c.kernels[i / c.points]);
      // Both ends of the range are included, so 5 points up to 4000 lie 1000 apart. A single point
      // has no step, and the 0.0 avoids a division by zero.
      const double step = c.points > 1 ? c.halfRate / static_cast<double>(c.points - 1) : 0.0;
      EXPECT_DOUBLE_EQ(row.frequency, step * static_cast<double>(j));
      // Both kernels are exactly symmetric.
      EXPECT_EQ(row.groupDelay, row.kernel == "tri.txt" ? 1.0 : 2.5) << i;
    }
    // Unit gain at 0 for both kernels, phase 0 there.
    EXPECT_NEAR(rows.front().magnitudeDb, 0.0, 1e-12);
    EXPECT_EQ(rows.front().phaseRad, 0.0);
  }
}

// Each failure is one line naming what is wrong; nothing is written.
TEST_F(ResponseCommand, RefusesBadInputAndWritesNothing) {
  // Most cases name this existing file as their output, so one that emptied or replaced it would
  // show in the snapshot.
  WriteFile(work() / "old.csv", "old\n");
  struct Case {
    const char* name;
    Args args;
    int status;
    std::string message;
  };
  // Status 2 marks a command line that is refused, status 1 a file that cannot be read or written.
  // A folder given as output is therefore 2, but an output inside a missing folder is 1. In
  // MissingKernel the first kernel is good, so the failure comes from a later one and must still
  // leave old.csv alone.
  const Case cases[] = {
      {"NoKernel", {"response", "-o", "old.csv"}, 2, "KERNEL is required"},
      {"MissingKernel",
       {"response", "tri.txt", "none.txt", "-o", "old.csv"},
       1,
       "none.txt: cannot open: file not found"},
      {"BadCoefficient", {"response", "bad.txt", "-o", "old.csv"}, 1, "bad.txt: line 2: "},
      {"PointsZero",
       {"response", "tri.txt", "--points", "0", "-o", "old.csv"},
       2,
       "--points '0' is not a number from 1 to 65537"},
      {"PointsTooMany",
       {"response", "tri.txt", "--points", "65538", "-o", "old.csv"},
       2,
       "--points '65538' is not a number from 1 to 65537"},
      {"PointsNotANumber",
       {"response", "tri.txt", "--points", "9x", "-o", "old.csv"},
       2,
       "--points '9x' is not a number"},
      {"RateZero",
       {"response", "tri.txt", "--rate", "0", "-o", "old.csv"},
       2,
       "--rate '0' is not a positive number"},
      {"OutputIsItsKernel",
       {"response", "tri.txt", "-o", "tri.txt"},
       2,
       "input file is output file"},
      {"OutputIsAFolder", {"response", "tri.txt", "-o", "adir"}, 2, "adir: is a folder"},
      {"OutputEmpty", {"response", "tri.txt", "-o", ""}, 2, "--output needs a file name"},
      {"OutputInAMissingFolder", {"response", "tri.txt", "-o", "no/t.csv"}, 1, "no/t.csv: "},
      {"UnknownOption", {"response", "tri.txt", "--phase"}, 2, "unknown option '--phase'"},
  };
  // One snapshot serves the whole table and is compared after the last case, so a mismatch does
  // not tell which command caused it.
  const auto before = Snapshot(work());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = Tool(c.args);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("brindlevar: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    const std::string hint = c.status == 2 ? "\nTry 'brindlevar response --help'" : "";
    // A usage error has its message and the hint, two lines in all. Any other failure has one, and
    // this count is what shows that no hint follows it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.status == 2 ? 2 : 1)
        << result.err;
    EXPECT_NE(result.err.find(hint), std::string::npos) << result.err;
  }
  EXPECT_TRUE(Snapshot(work()) == before) << "a failed command changed the folder";
}

// The panel titles of a plot, in order, read from the text.
std::vector<std::string> PanelTitles(const std::string& svg) {
  std::vector<std::string> titles;
  // The search resumes one character after the last match, so each title element is found once and
  // in document order.
  for (std::size_t at = svg.find("class=\"panel-title\""); at != std::string::npos;
       at = svg.find("class=\"panel-title\"", at + 1)) {
    // Skips the rest of the opening tag and takes the text up to the next tag, with any escaped
    // characters left as written.
    const std::size_t from = svg.find('>', at) + 1;
    titles.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return titles;
}

TEST_F(ResponseCommand, PlotOptionsAddTheirPanelsToEveryKernel) {
  struct Case {
    Args options;
    std::vector<std::string> titles;  // of tri.txt's panels; six.txt's follow alike
  };
  // Each entry is what follows the kernel's name in a title, so ": phase" stands for "tri.txt:
  // phase" and "six.txt: phase". The last case gives the options in a mixed order but expects the
  // fixed drawing order.
  const Case cases[] = {
      {{}, {""}},
      {{"--passband"}, {"", ": passband"}},
      {{"--phase"}, {"", ": phase"}},
      {{"--group-delay"}, {"", ": group delay"}},
      {{"--impulse"}, {"", ": impulse response"}},
      {{"--step"}, {"", ": step response"}},
      // Asked for in any order, drawn in one.
      {{"--step", "--phase", "--impulse", "--passband", "--group-delay"},
       {"", ": passband", ": phase", ": group delay", ": impulse response", ": step response"}},
  };
  for (const Case& c : cases) {
    Args args = {"plot", "tri.txt", "six.txt", "-o", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const ToolResult result = Tool(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> expected;
    // Panels are grouped by kernel: all of tri.txt's come before the first of six.txt's.
    for (const char* kernel : {"tri.txt", "six.txt"}) {
      for (const std::string& title : c.titles) expected.push_back(kernel + title);
    }
    EXPECT_EQ(PanelTitles(result.out), expected);
  }
  // A flag takes no value.
  const ToolResult result = Tool({"plot", "tri.txt", "--phase=1", "-o", "p.svg"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("takes no value"), std::string::npos) << result.err;
  // The option is refused before any plot is made, so the named output must not exist.
  EXPECT_FALSE(fs::exists(work() / "p.svg"));
}

}  // namespace
}  // namespace brindlevar::testing
