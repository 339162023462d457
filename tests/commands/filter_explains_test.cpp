// `filter` says what kernel it used, run as the built tool: --save-kernel
// writes it as `design -o` would, --report says what `design --report`
// says, --plot draws it as `design --plot` and `plot` do, and a file any
// of them cannot have is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A kernel designed from requirements (the search for its length) and one
// of a given length.
const Args kFromRequirements = {"lowpass", "--cutoff",      "0.1", "--transition",
                                "0.05",    "--attenuation", "50"};
const Args kOfLength = {"bandpass", "--length", "24", "--band", "0.1:0.2"};

Args Joined(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The report's lines: stderr from its first line on, past any warning.
std::string ReportOf(const std::string& err) {
  const std::size_t start = err.find("taps: ");
  return start == std::string::npos ? std::string() : err.substr(start);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text.substr(from, end - from));
  }
  return lines;
}

class FilterExplainsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("x.txt", "5\n1\n0\n0.5\n-2\n3\n0.25\n"); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  ToolResult Tool(const Args& args) const {
    return RunTool(dir_.path(), args, ChildSetup().WithEnvironment("TMPDIR", dir_.path().string()));
  }
  ToolResult Filter(const Args& kernel, const Args& more) const {
    return Tool(Joined(Joined(Joined({"filter"}, kernel), {"-i", "x.txt", "-o", "y.txt"}), more));
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(FilterExplainsTest, SavedKernelIsTheFileDesignWritesAndReadsBack) {
  const struct {
    Args kernel;
    std::string file;
    Args digits;
  } cases[] = {
      {kFromRequirements, "k.txt", {}}, {kOfLength, "k.txt", {"--digits", "17", "--lf"}},
      {kOfLength, "k.npy", {}},         {kFromRequirements, "k.csv", {}},
      {kOfLength, "k.f64", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.kernel[0]);
    const ToolResult designed =
        Tool(Joined(Joined(Joined({"design"}, c.kernel), c.digits), {"-o", "designed-" + c.file}));
    ASSERT_EQ(designed.exitStatus, 0) << designed.err;
    const ToolResult saved =
        Filter(c.kernel, Joined(c.digits, {"--save-kernel", "saved-" + c.file}));
    ASSERT_EQ(saved.exitStatus, 0) << saved.err;
    const std::string bytes = dir_.Read(Path("saved-" + c.file));
    EXPECT_EQ(bytes, dir_.Read(Path("designed-" + c.file)));
    // Read back as --kernel, it is saved again as it was, and filters as
    // the kernel it is.
    const ToolResult again = Tool(Joined({"filter", "--kernel", "saved-" + c.file, "-i", "x.txt",
                                          "-o", "again.txt", "--save-kernel", "again-" + c.file},
                                         c.digits));
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(dir_.Read(Path("again-" + c.file)), bytes);
    const ToolResult fromFile = Tool(Joined(
        {"filter", "--kernel", "designed-" + c.file, "-i", "x.txt", "-o", "file.txt"}, c.digits));
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    EXPECT_EQ(dir_.Read(Path("again.txt")), dir_.Read(Path("file.txt")));
  }
}

TEST_F(FilterExplainsTest, ReportIsWhatDesignReports) {
  for (const Args& kernel : {kFromRequirements, kOfLength}) {
    SCOPED_TRACE(kernel[0]);
    const ToolResult designed =
        Tool(Joined(Joined({"design"}, kernel), {"--report", "-o", "d.txt"}));
    ASSERT_EQ(designed.exitStatus, 0) << designed.err;
    const ToolResult filtered = Filter(kernel, {"--report"});
    ASSERT_EQ(filtered.exitStatus, 0) << filtered.err;
    EXPECT_FALSE(ReportOf(designed.err).empty());
    EXPECT_EQ(ReportOf(filtered.err), ReportOf(designed.err));
    // Without --report, none.
    EXPECT_EQ(ReportOf(Filter(kernel, {}).err), "");
  }
  // A kernel file has no bands to measure on: its taps, its -3 and -6 dB
  // points and its delay, as the design of those very taps reports them.
  const ToolResult designed =
      Tool(Joined(Joined({"design"}, kOfLength), {"--report", "--digits", "17", "-o", "k.txt"}));
  ASSERT_EQ(designed.exitStatus, 0) << designed.err;
  const ToolResult filtered =
      Tool({"filter", "--kernel", "k.txt", "-i", "x.txt", "--report", "-o", "y.txt"});
  ASSERT_EQ(filtered.exitStatus, 0) << filtered.err;
  const std::vector<std::string> design = Lines(ReportOf(designed.err));
  const std::vector<std::string> read = Lines(ReportOf(filtered.err));
  ASSERT_EQ(read.size(), 3u) << filtered.err;
  EXPECT_EQ(read[0], "taps: 25 (M = 24), read from k.txt");
  for (const std::string& line : {read[1], read[2]}) {
    EXPECT_NE(std::find(design.begin(), design.end(), line), design.end()) << line;
  }
}

TEST_F(FilterExplainsTest, PlotDrawsTheKernelUsed) {
  ASSERT_EQ(Tool(Joined(Joined({"design"}, kOfLength), {"-o", "k.txt"})).exitStatus, 0);
  const struct {
    Args kernel;
    std::size_t panels;     // a design from requirements also shows its passband
    bool requirementLines;  // its band edges drawn over it
    std::string title;
  } cases[] = {
      {kFromRequirements, 2, true, "the designed kernel"},
      {kOfLength, 1, false, "the designed kernel"},
      {{"--kernel", "k.txt"}, 1, false, "k.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.kernel[0]);
    const ToolResult result = Filter(c.kernel, {"--plot", "p.svg"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(dir_.Read(Path("p.svg")).c_str()));
    const pugi::xml_node root = svg.document_element();
    EXPECT_STREQ(root.name(), "svg");
    EXPECT_EQ(root.select_nodes("//g[@class='panel']").size(), c.panels);
    EXPECT_EQ(root.select_nodes("//line[@class='requirement-edge']").empty(), !c.requirementLines);
    const pugi::xpath_node title = root.select_node("//text[@class='panel-title']");
    ASSERT_TRUE(title);
    EXPECT_NE(std::string(title.node().child_value()).find(c.title), std::string::npos);
  }
}

TEST_F(FilterExplainsTest, RefusesAFileItCannotHaveAndWritesNothing) {
  const struct {
    Args more;
    std::string named;  // in the one line that says why
  } cases[] = {
      {{"--save-kernel", "y.txt"}, "--save-kernel and --output"},
      {{"--plot", "y.txt"}, "--plot and --output"},
      {{"--save-kernel", "./y.txt"}, "--save-kernel and --output"},
      {{"--save-kernel", "k.svg", "--plot", "sub/../k.svg"}, "--save-kernel and --plot"},
      {{"--save-kernel", "x.txt"}, "x.txt"},
      {{"--plot", "x.txt"}, "x.txt"},
      {{"--save-kernel", "k.svg", "--plot", "k.svg"}, "--save-kernel and --plot"},
      {{"--save-kernel", "k.xyz"}, "xyz"},
      {{"--save-kernel", "missing/k.txt"}, "missing/k.txt"},
      {{"--plot", "missing/p.svg"}, "missing/p.svg"},
  };
  const std::set<std::string> before = Files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.more[1]);
    const ToolResult result = Filter(kOfLength, c.more);
    EXPECT_NE(result.exitStatus, 0);
    // One line says why; a usage error adds where to read more.
    std::vector<std::string> said = Lines(result.err);
    std::erase_if(said, [](const std::string& line) { return line.starts_with("Try "); });
    EXPECT_EQ(said.size(), 1u) << result.err;
    EXPECT_NE(said.at(0).find(c.named), std::string::npos) << result.err;
    EXPECT_EQ(Files(), before);
  }
}

}  // namespace
}  // namespace brindlevar::testing
