// `filter --align`, run as the built tool: a kernel designed for it from
// requirements has an even M, so the aligned output keeps in step with its
// input to the sample; any other odd M is warned about once, by what the
// kernel is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

using Args = std::vector<std::string>;

// One value per line.
std::vector<double> Values(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    values.push_back(std::strtod(line.c_str(), nullptr));
  }
  return values;
}

class AlignDelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A unit impulse in the middle of 2K + 1 samples: the aligned output is
    // the kernel centred on it.
    std::string impulse;
    for (std::size_t n = 0; n <= 2 * kMiddle; ++n) impulse += n == kMiddle ? "1\n" : "0\n";
    dir_.Write("impulse.txt", impulse);
  }
  ToolResult Tool(const Args& args) const { return RunTool(dir_.path(), args); }
  // The kernel's taps, by `design` with the same words.
  std::vector<double> Designed(const Args& words) const {
    Args args = {"design"};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"--digits", "17", "--lf"});
    return Values(Tool(args).out);
  }
  ToolResult Aligned(const Args& kernel) const {
    Args args = {"filter"};
    args.insert(args.end(), kernel.begin(), kernel.end());
    args.insert(args.end(), {"--align", "--no-count", "--method", "direct", "--digits", "17",
                             "--lf", "-i", "impulse.txt"});
    return Tool(args);
  }

  static constexpr std::size_t kMiddle = 100;
  TempDir dir_;
};

TEST_F(AlignDelayTest, ADesignFromRequirementsTakesAnEvenLengthForAlignedOutput) {
  // Requirements whose shortest kernel, for each method, has an odd M.
  const Args cases[] = {
      {"lowpass", "--cutoff", "0.1", "--transition", "0.05", "--attenuation", "50"},
      {"lowpass", "--cutoff", "0.1", "--transition", "0.04", "--attenuation", "50", "--design",
       "equiripple"},
      {"lowpass", "--cutoff", "0.1", "--transition", "0.05", "--attenuation", "50", "--design",
       "least-squares"},
  };
  for (const Args& words : cases) {
    const std::string method = words.size() > 7 ? words[8] : "window";
    ASSERT_EQ(Designed(words).size() % 2, 0u) << method << ": the case needs an odd M";
    const ToolResult result = Aligned(words);
    ASSERT_EQ(result.exitStatus, 0) << method << ": " << result.err;
    EXPECT_EQ(result.err, "") << method;
    const std::vector<double> y = Values(result.out);
    ASSERT_EQ(y.size(), 2 * kMiddle + 1) << method;
    // Symmetric about the impulse: no half-sample shift either way.
    const double peak = *std::max_element(y.begin(), y.end());
    EXPECT_EQ(static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin()), kMiddle)
        << method;
    double asymmetry = 0.0;
    for (std::size_t j = 1; j <= kMiddle; ++j) {
      asymmetry = std::max(asymmetry, std::abs(y[kMiddle + j] - y[kMiddle - j]));
    }
    EXPECT_LE(asymmetry, 1e-12 * peak) << method;
  }
}

TEST_F(AlignDelayTest, AnOddLengthWarnsOnceWhatAlignLeaves) {
  dir_.Write("six.txt", "0.1\n0.2\n0.3\n0.3\n0.2\n0.1\n");
  dir_.Write("lopsided.txt", "0.1\n0.2\n0.3\n0.4\n0.2\n0.1\n");
  dir_.Write("five.txt", "0.1\n0.2\n0.3\n0.2\n0.1\n");
  const std::string halfSample =
      "6 taps (M = 5), a delay of 2.5 samples: 2 are removed and half a sample remains (an odd "
      "number of taps aligns exactly)";
  const std::string notSymmetric =
      "6 taps (M = 5) and is not symmetric, so its delay depends on the frequency: 2 samples are "
      "removed (M/2 rounded down)";
  const struct {
    Args kernel;
    std::string warning;  // empty: none
  } cases[] = {
      {{"--kernel", "six.txt"}, "six.txt has " + halfSample},
      {{"--kernel", "lopsided.txt"}, "lopsided.txt has " + notSymmetric},
      {{"--kernel", "five.txt"}, ""},
      // The batch run's chain makes an odd length lopsided; full precision
      // and the optimal designs keep it symmetric.
      {{"lowpass", "--cutoff", "0.1", "--length", "5"}, "the designed kernel has " + notSymmetric},
      {{"lowpass", "--cutoff", "0.1", "--length", "5", "--precision", "full"},
       "the designed kernel has " + halfSample},
      {{"lowpass", "--cutoff", "0.1", "--length", "5", "--design", "equiripple", "--transition",
        "0.1"},
       "the designed kernel has " + halfSample},
      {{"lowpass", "--cutoff", "0.1", "--length", "6"}, ""},
  };
  for (const auto& c : cases) {
    const ToolResult result = Aligned(c.kernel);
    const std::string what = c.kernel[1] + " " + c.kernel.back();
    ASSERT_EQ(result.exitStatus, 0) << what << ": " << result.err;
    if (c.warning.empty()) {
      EXPECT_EQ(result.err, "") << what;
      continue;
    }
    // Once, and for a lopsided design the only word on its odd length.
    EXPECT_EQ(result.err, "brindlevar: warning: --align: " + c.warning + "\n") << what;
  }
}

}  // namespace
}  // namespace brindlevar::testing
