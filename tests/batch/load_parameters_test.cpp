// The parameter file as the run reads it into the designer's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "batch/filter_application.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

struct Case {
  // The name also becomes part of the test's name. A row whose expected record lists three values
  // leaves extraValue and extraFlag at their defaults.
  const char* name;
  const char* text;
  KernelParameters expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name instead of
// its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LoadParametersTest : public ::testing::TestWithParam<Case> {};

TEST_P(LoadParametersTest, FillsTheDesignersRecord) {
  const Case& c = GetParam();
  TempDir temp;
  WriteFile(temp.path() / "inputs/Kernel.ker", c.text);
  RunOptions options;
  options.dataDir = temp.path().string();
  // The designer is global and outlives each test, so without this reset a value left by an
  // earlier row could pass for one just loaded.
  gKernelDesigner.Parameters() = KernelParameters{};
  FilterApplication application(options);
  const Outcome outcome = application.LoadParameters();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  const KernelParameters& p = gKernelDesigner.Parameters();
  // The comparisons are exact, for the doubles too: 0.2 in the text must load as the same double
  // as the literal 0.2.
  EXPECT_EQ(p.length, c.expected.length);
  EXPECT_EQ(p.centerFrequency, c.expected.centerFrequency);
  EXPECT_EQ(p.halfWidth, c.expected.halfWidth);
  EXPECT_EQ(p.extraValue, c.expected.extraValue);
  EXPECT_EQ(p.extraFlag, c.expected.extraFlag);
}

// The first line gives only the length: "12 34 56" loads 12, and centerFrequency is 0.3 from the
// next line, not 34. The values after it may be split by line ends, spaces or tabs.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LoadParametersTest,
    ::testing::Values(
        Case{"OneValuePerLine", "299\n0.2\n0.05\n2.5\n1\n", {299, 0.2, 0.05, 2.5, true}},
        Case{"ValuesTwoToFiveOnOneLine", "299\n0.2 0.05\t2.5 1\n", {299, 0.2, 0.05, 2.5, true}},
        Case{"CrLfLines", "299\r\n0.2\r\n0.05\r\n2.5\r\n0\r\n", {299, 0.2, 0.05, 2.5, false}},
        Case{"FurtherNumbersOnTheFirstLineAreIgnored", "12 34 56\n0.3\n0.1\n", {12, 0.3, 0.1}},
        Case{"TextAfterTheLengthIsIgnored", "7 taps\n0.3\n0.1\n", {7, 0.3, 0.1}},
        Case{"OptionalValuesAbsent", "4\n0.2\n0.1", {4, 0.2, 0.1}},
        Case{"FlagAbsent", "4\n0.2\n0.1\n-3.5\n", {4, 0.2, 0.1, -3.5, false}},
        Case{"AnythingAfterTheFlagIsIgnored",
             "4\n0.2\n0.1\n0\n1 trailing words\n",
             {4, 0.2, 0.1, 0.0, true}},
        Case{"LargestLength", "1048575\n0.2\n0.1\n", {1048575, 0.2, 0.1}}),
    [](const ::testing::TestParamInfo<Case>& paramInfo) {
      // GoogleTest accepts only letters, digits and underscores here, and no name twice.
      return std::string(paramInfo.param.name);
    });

}  // namespace
}  // namespace brindlevar::testing
