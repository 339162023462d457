// Kernel transforms and the five-kernel design chain, checked on the files as
// written: every relation is taken between values as read back from text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadFile;
using testing::ReadLines;
using testing::ReadValues;
using testing::Round6;
using testing::SameBytesAsGolden;
using testing::Sum;
using testing::WriteFile;

namespace fs = std::filesystem;

// Runs the five-kernel chain and the single transforms, then checks the files they wrote. The
// chain designs low-passes at centre minus and centre plus half width, inverts the second into a
// high-pass, adds that to the first for the notch, and inverts the notch into the band-pass. Each
// step reads the six-digit text of the one before, so expected values are computed from values
// read back and rounded again. RunChain must come before Read, and a later run overwrites the same
// files.
struct Kernels {
  std::vector<double> lowPass, lowPass2, highPass, notch, bandPass;
};

class ChainTest : public DesignDirTest {
 protected:
  // The base SetUp comes before Dir() is used. The kernels folder is made here for the five files
  // that KernelFilesIn places in it; the scratch file lies beside it.
  void SetUp() override {
    DesignDirTest::SetUp();
    fs::create_directories(Dir() / "kernels");
    files_ = KernelFilesIn(Dir().string(), (Dir() / "TempFile.txt").string());
  }
  // Sets all three parameters each time, so nothing carries over from an earlier run in the same
  // test. The length stays set for direct calls on designer_ afterwards.
  DesignResult RunChain(std::uint32_t m, double center, double halfWidth) {
    designer_.SetLength(m);
    designer_.SetCenterFrequency(center);
    designer_.SetHalfWidth(halfWidth);
    return designer_.DesignAllKernels(files_);
  }
  // The order must follow the fields of Kernels: all are vectors of double, so a swapped pair
  // would still compile.
  Kernels Read() const {
    return {ReadValues(files_.lowPass), ReadValues(files_.lowPass2), ReadValues(files_.highPass),
            ReadValues(files_.notch), ReadValues(files_.bandPass)};
  }
  KernelDesigner designer_;
  KernelFileSet files_;
};

struct ChainCase {
  std::uint32_t m;
  double center;
  double halfWidth;
  std::size_t peak;  // where the inversions put their 1
};

const ChainCase kChainCases[] = {
    {4, 0.2, 0.1, 2},
    {5, 0.2, 0.1, 2},  // odd: the peak stands at (M-1)/2, not M/2 rounded up
    {50, 0.25, 0.05, 25},
    {31, 0.1, 0.15, 15},  // half width beyond the centre: the lower cutoff is negative
};

TEST_F(ChainTest, TransformsHoldCoefficientByCoefficient) {
  for (const ChainCase& c : kChainCases) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " centre=" + std::to_string(c.center) +
                 " half width=" + std::to_string(c.halfWidth));
    ASSERT_TRUE(RunChain(c.m, c.center, c.halfWidth).ok());
    const Kernels k = Read();
    const std::size_t n = c.m + 1;
    // The sizes are asserted first because the loop below indexes all five vectors up to M.
    ASSERT_EQ(k.lowPass.size(), n);
    ASSERT_EQ(k.lowPass2.size(), n);
    ASSERT_EQ(k.highPass.size(), n);
    ASSERT_EQ(k.notch.size(), n);
    ASSERT_EQ(k.bandPass.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("index " + std::to_string(i));
      if (i == c.peak) {
        // Inversion negates every coefficient and adds 1 at the peak. For M = 4, centre 0.2 and
        // half width 0.1, the high-pass peak is 1 - 0.74455 = 0.25545, the notch peak 0.611198 +
        // 0.25545 = 0.866648 and the band-pass peak 1 - 0.866648 = 0.133352.
        EXPECT_EQ(k.highPass[i], Round6(1.0 - k.lowPass2[i]));
        EXPECT_EQ(k.bandPass[i], Round6(1.0 - k.notch[i]));
      } else {
        // No Round6 here: negating a six-digit value leaves its digits as they are.
        EXPECT_EQ(k.highPass[i], -k.lowPass2[i]);
        EXPECT_EQ(k.bandPass[i], -k.notch[i]);
      }
      EXPECT_EQ(k.notch[i], Round6(k.lowPass[i] + k.highPass[i]));
    }
    // Unit gain at zero frequency for the low-passes and the notch, none for
    // the others, each within the six-digit rounding.
    const double tolerance = 1e-5 * static_cast<double>(n);
    // A kernel's sum is its gain at zero frequency. Inversion turns a sum s into 1 - s, so 1
    // becomes 0 for the high-pass, the notch gets 1 + 0 = 1 and the band-pass 1 - 1 = 0.
    EXPECT_NEAR(Sum(k.lowPass), 1.0, tolerance);
    EXPECT_NEAR(Sum(k.lowPass2), 1.0, tolerance);
    EXPECT_NEAR(Sum(k.notch), 1.0, tolerance);
    EXPECT_NEAR(Sum(k.highPass), 0.0, tolerance);
    EXPECT_NEAR(Sum(k.bandPass), 0.0, tolerance);
  }
}

TEST_F(ChainTest, EvenLengthKernelsAreSymmetricWithResidueEnds) {
  ASSERT_TRUE(RunChain(4, 0.2, 0.1).ok());
  const Kernels k = Read();
  for (const auto* kernel : {&k.lowPass, &k.lowPass2, &k.highPass, &k.notch, &k.bandPass}) {
    const std::vector<double>& v = *kernel;
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[1], v[3]);
    // The Blackman window is zero at its ends, so only rounding residue is left there. The two
    // residues need not be equal, hence a bound on each instead of a comparison between them.
    EXPECT_LT(std::fabs(v[0]), 1e-16);
    EXPECT_LT(std::fabs(v[4]), 1e-16);
  }
}

// With no half width both low-passes have the same cutoff, so away from the peak the notch adds x
// and -x, and at the peak x and 1 - x.
TEST_F(ChainTest, ZeroHalfWidthGivesUnitImpulseNotch) {
  struct Case {
    std::uint32_t m;
    std::size_t peak;
  };
  for (const Case& c : {Case{4, 2}, Case{5, 2}}) {
    SCOPED_TRACE("M=" + std::to_string(c.m));
    ASSERT_TRUE(RunChain(c.m, 0.2, 0.0).ok());
    EXPECT_EQ(ReadFile(files_.lowPass), ReadFile(files_.lowPass2));
    // Compared as text because -0.0 == 0.0 as numbers. x + (-x) is +0, written "0"; inverting it
    // gives "-0", except at the peak, where 1 - 1 is again "0".
    std::vector<std::string> notch(c.m + 1, "0");
    std::vector<std::string> bandPass(c.m + 1, "-0");  // negations of +0
    notch[c.peak] = "1";
    bandPass[c.peak] = "0";
    EXPECT_EQ(ReadLines(files_.notch), notch);
    EXPECT_EQ(ReadLines(files_.bandPass), bandPass);
  }
}

// Both low-pass designs of a chain go through the one scratch file, the upper cutoff last, so its
// unscaled values are what remains.
TEST_F(ChainTest, ScratchHoldsTheUpperCutoffDesign) {
  ASSERT_TRUE(RunChain(6, 0.2, 0.1).ok());
  // The sum is written out because 0.2 + 0.1 in doubles is not the double nearest 0.3, and the
  // chain adds the same two numbers. The length is still the 6 set by RunChain.
  ASSERT_TRUE(designer_.DesignLowPass(0.2 + 0.1, "Upper.txt", "UpperTemp.txt").ok());
  ASSERT_TRUE(designer_.DesignLowPass(0.2 - 0.1, "Lower.txt", "LowerTemp.txt").ok());
  EXPECT_EQ(ReadFile(files_.scratch), ReadFile("UpperTemp.txt"));
  EXPECT_NE(ReadFile(files_.scratch), ReadFile("LowerTemp.txt"));
}

TEST_F(ChainTest, DesigningTwiceWritesIdenticalFiles) {
  ASSERT_TRUE(RunChain(9, 0.3, 0.07).ok());
  const std::vector<std::string> paths = {files_.lowPass, files_.lowPass2, files_.highPass,
                                          files_.notch,   files_.bandPass, files_.scratch};
  std::vector<std::string> first;
  // The contents are kept in memory, since the second run writes over the same paths.
  for (const std::string& path : paths) first.push_back(ReadFile(path));
  ASSERT_TRUE(RunChain(9, 0.3, 0.07).ok());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Without this, two empty reads would count as identical files.
    EXPECT_FALSE(first[i].empty()) << paths[i];
    EXPECT_EQ(ReadFile(paths[i]), first[i]) << paths[i];
  }
}

// The kernel files are compared byte for byte with those of earlier runs, so
// any change to the arithmetic (its order, a constant, a fused multiply-add,
// another sine) shows here first.
TEST_F(ChainTest, WritesTheSameBytesAsEarlierRuns) {
  ASSERT_TRUE(RunChain(4, 0.2, 0.1).ok());
  // The bytes fix the format as well as the values: lines end in CR LF and exponents have three
  // digits, where many C libraries print two.
  EXPECT_EQ(ReadFile(files_.lowPass),
            "-6.41945e-018\r\n0.194401\r\n0.611198\r\n0.194401\r\n-1.28389e-017\r\n");
  EXPECT_EQ(ReadFile(files_.lowPass2),
            "1.61102e-018\r\n0.127725\r\n0.74455\r\n0.127725\r\n3.22204e-018\r\n");
  EXPECT_EQ(ReadFile(files_.highPass),
            "-1.61102e-018\r\n-0.127725\r\n0.25545\r\n-0.127725\r\n-3.22204e-018\r\n");
  EXPECT_EQ(ReadFile(files_.notch),
            "-8.03047e-018\r\n0.066676\r\n0.866648\r\n0.066676\r\n-1.60609e-017\r\n");
  EXPECT_EQ(ReadFile(files_.bandPass),
            "8.03047e-018\r\n-0.066676\r\n0.133352\r\n-0.066676\r\n1.60609e-017\r\n");

  // Too long to spell out here: the expected bytes are files under golden/,
  // and a difference is reported by its first line.
  ASSERT_TRUE(RunChain(299, 0.2, 0.05).ok());
  struct Case {
    const std::string& path;
    const char* golden;
  };
  // The scratch file is included so that a change in the values before scaling shows apart from
  // one in the scaling or the transforms.
  const Case cases[] = {
      {files_.lowPass, "chain_m299/LowPass.txt"},   {files_.lowPass2, "chain_m299/LowPass2.txt"},
      {files_.highPass, "chain_m299/HighPass.txt"}, {files_.notch, "chain_m299/Notch.txt"},
      {files_.bandPass, "chain_m299/BandPass.txt"}, {files_.scratch, "chain_m299/TempFile.txt"}};
  for (const Case& c : cases) EXPECT_TRUE(SameBytesAsGolden(c.path, c.golden));
}

TEST_F(ChainTest, DefaultFilesLieUnderTheWorkingDirectoryOnThisPlatform) {
  // "C:/Brindlevar/..." is a relative path here, so a run in a scratch
  // directory that holds that tree writes there.
  fs::create_directories("C:/Brindlevar/kernels");
  designer_.SetLength(4);
  designer_.SetCenterFrequency(0.2);
  designer_.SetHalfWidth(0.1);
  ASSERT_TRUE(designer_.DesignAllKernels().ok());
  for (const char* name : {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"}) {
    EXPECT_EQ(ReadLines(std::string("C:/Brindlevar/kernels/") + name + ".txt").size(), 5u) << name;
  }
  // The default scratch name has no folder, so it lands in the working directory and not in the
  // data tree.
  EXPECT_EQ(ReadLines("TempFile.txt").size(), 5u);
}

TEST(KernelFileNames, BuildFromDataDirectory) {
  const KernelFileSet defaults = DefaultKernelFiles();
  EXPECT_EQ(defaults.lowPass, "C:/Brindlevar/kernels/LowPass.txt");
  EXPECT_EQ(defaults.lowPass2, "C:/Brindlevar/kernels/LowPass2.txt");
  EXPECT_EQ(defaults.highPass, "C:/Brindlevar/kernels/HighPass.txt");
  EXPECT_EQ(defaults.notch, "C:/Brindlevar/kernels/Notch.txt");
  EXPECT_EQ(defaults.bandPass, "C:/Brindlevar/kernels/BandPass.txt");
  EXPECT_EQ(defaults.scratch, "TempFile.txt");
  // A trailing slash must not be doubled in the joined path. The scratch path is taken as given,
  // not placed under the data directory.
  for (const char* dir : {"/data", "/data/"}) {
    const KernelFileSet files = KernelFilesIn(dir, "/tmp/scratch.txt");
    EXPECT_EQ(files.lowPass, "/data/kernels/LowPass.txt") << dir;
    EXPECT_EQ(files.bandPass, "/data/kernels/BandPass.txt") << dir;
    EXPECT_EQ(files.scratch, "/tmp/scratch.txt") << dir;
  }
}

class TransformTest : public DesignDirTest {
 protected:
  KernelDesigner designer_;
};

TEST_F(TransformTest, NormalizeToGainScalesBySumAsRead) {
  // The sum is 5.875, so the scale is 2 / 5.875, about 0.340426, and 2.5 becomes 0.851064. The
  // last line ends in a bare LF, so both line endings have to be read.
  WriteFile("In.txt", "1\r\n2.5\r\n-0.75\r\n3\r\n0.125\n");
  designer_.SetLength(4);
  ASSERT_TRUE(designer_.NormalizeToGain("In.txt", "Out.txt", 2.0).ok());
  const std::vector<double> in = {1.0, 2.5, -0.75, 3.0, 0.125};
  const double scale = 2.0 / Sum(in);
  const std::vector<double> out = ReadValues("Out.txt");
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], Round6(scale * in[i])) << i;
  // Each written value is rounded on its own, so the sum meets the gain only to within a small
  // allowance for each of the five.
  EXPECT_NEAR(Sum(out), 2.0, 1e-5 * 5);
}

TEST_F(TransformTest, ReadsOnlyTheKernelLengthAndIgnoresTheRest) {
  // Extra values past M+1 and a last line without its end are both fine.
  WriteFile("A.txt", "0.25\r\n0.5\r\n0.25\r\n99\r\n");
  WriteFile("B.txt", "1\n2\n3");
  // M = 2 means three values are read, so the 99 has no part in the sums: 0.25 + 1, 0.5 + 2 and
  // 0.25 + 3.
  designer_.SetLength(2);
  ASSERT_TRUE(designer_.AddKernels("A.txt", "B.txt", "Sum.txt").ok());
  EXPECT_EQ(ReadLines("Sum.txt"), (std::vector<std::string>{"1.25", "2.5", "3.25"}));
  ASSERT_TRUE(designer_.InvertSpectrum("B.txt", "Inverse.txt").ok());
  // The peak is at index 1, where 1 - 2 = -1; the ends are only negated, to -1 and -3.
  EXPECT_EQ(ReadLines("Inverse.txt"), (std::vector<std::string>{"-1", "-1", "-3"}));
}

}  // namespace
}  // namespace brindlevar
