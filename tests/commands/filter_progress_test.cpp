// filter's progress line: on a terminal of any width it never wraps, and it
// says what it can know: the share of the samples when a count line gives
// their number, else how many have been filtered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/terminal.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

TEST(FilterProgress, FitsTheTerminalAndSaysWhatItKnows) {
  TempDir dir;
  std::string samples;
  for (int i = 0; i < 200000; ++i) samples += std::to_string(i % 13 - 6) + "e-1\n";
  WriteFile(dir.path() / "counted.txt", "199999\n" + samples);
  WriteFile(dir.path() / "bare.txt", samples);
  struct Case {
    std::vector<std::string> input;
    const char* shows;  // in every row drawn at 80 columns
  };
  const std::vector<std::string> filter = {"filter",   "lowpass", "--length", "64",
                                           "--cutoff", "0.1",     "-o",       "out.txt"};
  for (const Case& c :
       {Case{{"-i", "counted.txt"}, "%"}, Case{{"-i", "bare.txt", "--no-count"}, "samples"}}) {
    std::vector<std::string> args = filter;
    args.insert(args.end(), c.input.begin(), c.input.end());
    for (const unsigned short columns : std::vector<unsigned short>{40, 60, 80}) {
      SCOPED_TRACE(c.input[1] + " at " + std::to_string(columns) + " columns");
      const std::string drawn = RunOnTerminal(dir.path(), args, "0", columns);
      EXPECT_EQ(drawn.find("<exit status>"), std::string::npos) << drawn;
      ASSERT_NE(drawn.find("filtering"), std::string::npos) << "no progress line: " << drawn;
      for (const std::string& row : TerminalRows(drawn)) {
        EXPECT_LT(row.size(), columns) << row;
        if (!row.empty()) {
          EXPECT_NE(row.find(c.shows), std::string::npos) << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace brindlevar::testing
