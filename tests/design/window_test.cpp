// Windows: their names, and the low-pass each one designs, against an
// independent implementation (window_golden.h) and against the properties
// every windowed-sinc low-pass has.
#include "design/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"
#include "window_golden.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadFile;
using testing::ReadValues;
using testing::Sum;
using testing::WindowGolden;
using testing::WindowGoldens;

namespace fs = std::filesystem;

TEST(ParseWindowTest, ReadsEveryNameAndWritesItBack) {
  struct Case {
    const char* text;
    Window expected;
  };
  const Case cases[] = {
      {"blackman", {WindowKind::kBlackman, 0.0}},
      {"hamming", {WindowKind::kHamming, 0.0}},
      {"hann", {WindowKind::kHann, 0.0}},
      {"rectangular", {WindowKind::kRectangular, 0.0}},
      {"kaiser:8.6", {WindowKind::kKaiser, 8.6}},
      {"kaiser:0", {WindowKind::kKaiser, 0.0}},
      {"kaiser:700", {WindowKind::kKaiser, 700.0}},
      {"kaiser:1e1", {WindowKind::kKaiser, 10.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WindowParseResult parsed = ParseWindow(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.window.kind, c.expected.kind);
    EXPECT_EQ(parsed.window.kaiserBeta, c.expected.kaiserBeta);
    EXPECT_TRUE(IsValidWindow(parsed.window));
    // The name it is given back under reads as the same window.
    const WindowParseResult again = ParseWindow(WindowName(parsed.window));
    ASSERT_TRUE(again.ok()) << WindowName(parsed.window);
    EXPECT_EQ(again.window, parsed.window);
  }
  EXPECT_EQ(WindowName(ParseWindow("kaiser:8.6").window), "kaiser:8.6");
  EXPECT_EQ(WindowName(Window{}), "blackman");
  EXPECT_EQ(Window{}.kind, WindowKind::kBlackman);
}

TEST(ParseWindowTest, RejectsWhatIsNotAWindowAndSaysWhy) {
  struct Case {
    const char* text;
    const char* says;  // part of the error
  };
  const Case cases[] = {
      {"", "unknown window ''"},
      {"gauss",
       "unknown window 'gauss' (known: blackman, hamming, hann, rectangular, kaiser:BETA)"},
      {"Blackman", "unknown window 'Blackman'"},
      {"hann ", "unknown window 'hann '"},
      {"hanning", "unknown window"},
      {"kaiser", "needs a beta"},
      {"kaiser:", "beta '' is not a number"},
      {"kaiser:abc", "beta 'abc' is not a number"},
      {"kaiser:8.6x", "beta '8.6x' is not a number"},
      {"kaiser: 8", "is not a number"},
      {"kaiser:inf", "is not a number"},
      {"kaiser:nan", "is not a number"},
      {"kaiser:-1", "beta -1 out of range 0..700"},
      {"kaiser:700.5", "out of range 0..700"},
      {"kaiser:1e999", "out of range"},
      {"hamming:3", "window hamming takes no parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WindowParseResult parsed = ParseWindow(c.text);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

TEST(ParseWindowTest, NameListNamesEveryWindowTheParserTakes) {
  EXPECT_EQ(WindowNameList(), "blackman, hamming, hann, rectangular, kaiser:BETA");
}

class WindowDesignTest : public DesignDirTest {
 protected:
  DesignResult Design(std::uint32_t m, double cutoff, const Window& window,
                      const std::string& output = "LowPass.txt") {
    designer_.SetLength(m);
    return designer_.DesignLowPass(cutoff, output.c_str(), "TempFile.txt", window);
  }
  KernelDesigner designer_;
};

Window Parsed(const char* text) {
  const WindowParseResult parsed = ParseWindow(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error;
  return parsed.window;
}

TEST_F(WindowDesignTest, AgreesWithAnIndependentDesignWithinTheTextRounding) {
  for (const WindowGolden& golden : WindowGoldens()) {
    SCOPED_TRACE(std::string(golden.window) + " M=" + std::to_string(golden.m) +
                 " cutoff=" + std::to_string(golden.cutoff));
    ASSERT_TRUE(Design(golden.m, golden.cutoff, Parsed(golden.window)).ok());
    const std::vector<double> kernel = ReadValues("LowPass.txt");
    ASSERT_EQ(kernel.size(), golden.taps.size());
    double largest = 0.0;
    for (double tap : golden.taps) largest = std::max(largest, std::fabs(tap));
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      // The raw value and the scaled one are each rounded to six digits, and
      // the scale comes from rounded values: about 1.5e-5 of each value at
      // worst (6.4e-6 seen). Blackman's 2π of 8 digits moves a tap near a
      // sinc zero by a few millionths more. The window's end taps are
      // rounding residues (about 1e-19 here), compared against the largest
      // tap instead.
      const double tolerance = 2e-5 * std::fabs(golden.taps[i]) + 1e-15 * largest;
      EXPECT_NEAR(kernel[i], golden.taps[i], tolerance) << "index " << i;
    }
  }
}

TEST_F(WindowDesignTest, EvenLengthsAreSymmetricWithUnitGainAtZero) {
  struct Case {
    std::uint32_t m;
    double cutoff;
  };
  const Case cases[] = {{2, 0.2}, {10, 0.1}, {64, 0.3}, {300, 0.05}};
  for (const char* name : {"blackman", "hamming", "hann", "rectangular", "kaiser:5"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " M=" + std::to_string(c.m));
      ASSERT_TRUE(Design(c.m, c.cutoff, Parsed(name)).ok());
      const std::vector<double> kernel = ReadValues("LowPass.txt");
      ASSERT_EQ(kernel.size(), c.m + 1);
      EXPECT_EQ(std::max_element(kernel.begin(), kernel.end()) - kernel.begin(), c.m / 2);
      const double largest = kernel[c.m / 2];
      double magnitudes = 0.0;
      for (std::size_t i = 0; i <= c.m; ++i) {
        // cos(2π i/M) and cos(2π (M-i)/M) differ in their last bits, which
        // may tip the sixth digit: one unit of it at most. Blackman's end
        // taps are rounding residues, equal only to within rounding.
        EXPECT_NEAR(kernel[i], kernel[c.m - i], 1e-5 * std::fabs(kernel[i]) + 1e-15 * largest)
            << "index " << i;
        magnitudes += std::fabs(kernel[i]);
      }
      EXPECT_NEAR(Sum(kernel), 1.0, 1e-5 * magnitudes);
    }
  }
}

TEST_F(WindowDesignTest, OddLengthsPeakBelowTheMiddle) {
  // Not the rectangular window: constant, it is symmetric about any centre.
  for (const char* name : {"hamming", "hann", "kaiser:8.6"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Design(7, 0.1, Parsed(name)).ok());
    const std::vector<double> kernel = ReadValues("LowPass.txt");
    ASSERT_EQ(kernel.size(), 8u);
    EXPECT_EQ(std::max_element(kernel.begin(), kernel.end()) - kernel.begin(), 3);
    EXPECT_NE(kernel[2], kernel[4]);  // the window is centred at 3.5, the sinc at 3
  }
}

TEST_F(WindowDesignTest, BlackmanIsTheDefaultByteForByte) {
  designer_.SetLength(31);
  ASSERT_TRUE(designer_.DesignLowPass(0.17, "Default.txt", "DefaultTemp.txt").ok());
  ASSERT_TRUE(Design(31, 0.17, Parsed("blackman")).ok());
  EXPECT_EQ(ReadFile("LowPass.txt"), ReadFile("Default.txt"));
  EXPECT_EQ(ReadFile("TempFile.txt"), ReadFile("DefaultTemp.txt"));
  // Windows that taper less leave more of the sinc, so the kernels differ.
  ASSERT_TRUE(Design(31, 0.17, Parsed("hamming"), "Hamming.txt").ok());
  EXPECT_NE(ReadFile("Hamming.txt"), ReadFile("Default.txt"));
}

TEST_F(WindowDesignTest, KaiserOfBetaZeroIsTheRectangularWindow) {
  ASSERT_TRUE(Design(20, 0.2, Parsed("kaiser:0"), "Kaiser.txt").ok());
  ASSERT_TRUE(Design(20, 0.2, Parsed("rectangular"), "Rectangular.txt").ok());
  EXPECT_EQ(ReadFile("Kaiser.txt"), ReadFile("Rectangular.txt"));
}

TEST_F(WindowDesignTest, AnOutOfRangeWindowValueDesignsNothing) {
  for (const double beta : {-1.0, 700.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(beta);
    const Window window{WindowKind::kKaiser, beta};
    EXPECT_FALSE(IsValidWindow(window));
    const DesignResult result = Design(8, 0.1, window);
    EXPECT_EQ(result.status, DesignStatus::kBadWindow);
    EXPECT_EQ(result.path, "LowPass.txt");
    EXPECT_EQ(Describe(result), "LowPass.txt: the window's Kaiser beta is not in 0..700");
    EXPECT_FALSE(fs::exists("LowPass.txt"));
    EXPECT_FALSE(fs::exists("TempFile.txt"));
  }
}

TEST_F(WindowDesignTest, ChainUsesTheWindowForBothLowPasses) {
  fs::create_directories("blackman/kernels");
  fs::create_directories("hann/kernels");
  designer_.SetLength(40);
  // Cutoffs exact in binary, so that the single designs below get the same ones.
  designer_.SetCenterFrequency(0.1875);
  designer_.SetHalfWidth(0.0625);
  ASSERT_TRUE(
      designer_.DesignAllKernels(KernelFilesIn("hann", "hann/TempFile.txt"), Parsed("hann")).ok());
  ASSERT_TRUE(designer_.DesignAllKernels(KernelFilesIn("blackman", "blackman/TempFile.txt")).ok());
  ASSERT_TRUE(Design(40, 0.125, Parsed("hann"), "Lower.txt").ok());
  ASSERT_TRUE(Design(40, 0.25, Parsed("hann"), "Upper.txt").ok());
  EXPECT_EQ(ReadFile("hann/kernels/LowPass.txt"), ReadFile("Lower.txt"));
  EXPECT_EQ(ReadFile("hann/kernels/LowPass2.txt"), ReadFile("Upper.txt"));
  EXPECT_NE(ReadFile("hann/kernels/BandPass.txt"), ReadFile("blackman/kernels/BandPass.txt"));
}

}  // namespace
}  // namespace brindlevar
