// The batch run's progress line never wraps: on a terminal of any width it
// takes the widest of its forms that fits, and a line that wrapped would
// leave a stale row behind at every redraw.
#include "batch/progress_line.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/terminal.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProgressLineForms, TheWidestFormThatFitsIsChosen) {
  struct Case {
    unsigned columns;
    const char* expected;  // null: nothing fits
  };
  // Every filter running: the widest form, with full names, takes 84 columns.
  const std::array<int, kFilterCount> running = {12, 34, 56, 78, 99};
  const std::vector<std::string> forms = ProgressLine::Forms(running);
  const Case cases[] = {
      {0, "brindlevar: filtering LowPass 12% LowPass2 34% HighPass 56% Notch 78% BandPass 99%"},
      {200, "brindlevar: filtering LowPass 12% LowPass2 34% HighPass 56% Notch 78% BandPass 99%"},
      {80, "brindlevar: LowPass 12% LowPass2 34% HighPass 56% Notch 78% BandPass 99%"},
      {60, "brindlevar: LP 12% LP2 34% HP 56% N 78% BP 99%"},
      {40, "brindlevar: filtering 55%"},
      {20, "filtering 55%"},
      {4, "55%"},
      {3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string* fit = ProgressDisplay::Fit(forms, c.columns);
    if (c.expected == nullptr) {
      EXPECT_EQ(fit, nullptr);
      continue;
    }
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(*fit, c.expected);
    if (c.columns > 0) {
      EXPECT_LT(fit->size(), c.columns) << "the last column stays free";
    }
  }
}

TEST(ProgressLineForms, FinishedAndUnstartedFiltersDropOut) {
  // The overall share counts a filter not started as 0% and one done as 100%.
  const std::vector<std::string> forms = ProgressLine::Forms({-1, 100, 40, -1, 100});
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms.front(), "brindlevar: filtering HighPass 40%");
  EXPECT_EQ(forms.back(), "48%");
  EXPECT_TRUE(ProgressLine::Forms({100, 100, 100, 100, 100}).empty()) << "nothing left to show";
  EXPECT_TRUE(ProgressLine::Forms({-1, -1, -1, -1, -1}).empty());
}

// The tool on a pseudo-terminal of a given width, its progress line shown at
// once: every row it leaves is narrower than the terminal.
TEST_F(DataFolder, ProgressLineFitsTheTerminal) {
  WriteParameters("100\n0.2\n0.05\n");
  std::string wave = "99999\n";
  for (int i = 0; i < 100000; ++i) wave += std::to_string(i % 13 - 6) + "e-1\n";
  WriteWave(wave);
  for (const unsigned short columns : std::vector<unsigned short>{40, 60, 80}) {
    SCOPED_TRACE(columns);
    const std::string drawn = RunOnTerminal(work(), {}, "0", columns);
    ASSERT_NE(drawn.find('%'), std::string::npos) << "no progress line was drawn: " << drawn;
    EXPECT_EQ(drawn.find("<exit status>"), std::string::npos) << drawn;
    for (const std::string& row : TerminalRows(drawn)) EXPECT_LT(row.size(), columns) << row;
  }
}

}  // namespace
}  // namespace brindlevar::testing
