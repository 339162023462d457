// One kernel at a time: each type is made by the same steps as the
// five-kernel chain, so it is byte for byte the chain's file for the same
// cutoffs, and a failure leaves no partial kernel behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "design/kernel_designer.h"
#include "design_test_support.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadFile;
using testing::ReadLines;

namespace fs = std::filesystem;

// Looks up kernel types by name, then designs kernels one at a time and compares the text files
// written with those of a full DesignAllKernels run. The designer keeps the length between calls,
// so a test sets it before designing, while the type, cutoffs and window travel with each
// DesignKernel call. Intermediate files go to the work folder and only the finished kernel to the
// output path. The failure tests check the reported status and path, and that no ordinary output
// file exists afterwards.
TEST(KernelTypesTest, EveryTypeIsFoundByItsName) {
  struct Case {
    const char* name;
    KernelType type;
    int cutoffs;
  };
  const Case cases[] = {{"lowpass", KernelType::kLowPass, 1},
                        {"highpass", KernelType::kHighPass, 1},
                        {"bandpass", KernelType::kBandPass, 2},
                        {"bandstop", KernelType::kBandStop, 2}};
  // Ties the table to KernelTypes(): a type added there fails here until it has a row of its own.
  ASSERT_EQ(KernelTypes().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KernelTypeInfo* info = FindKernelType(c.name);
    // An assertion, not an expectation, because the next lines dereference info.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->cutoffCount, c.cutoffs);
  }
  // Lookup is exact: other case, a trailing space or a shared prefix such as "band" gives null,
  // not the nearest type.
  for (const char* name : {"", "LowPass", "notch", "lowpass ", "band"}) {
    EXPECT_EQ(FindKernelType(name), nullptr) << name;
  }
}

class SingleKernelTest : public DesignDirTest {
 protected:
  // The folders are relative, so they are made in whatever directory is current after the base
  // SetUp. They must exist before a design runs, since a missing one is reported as
  // kOpenForWriting.
  void SetUp() override {
    DesignDirTest::SetUp();
    fs::create_directories("chain/kernels");
    fs::create_directories("work");
    fs::create_directories("out");
  }
  // Uses the length last set on designer_. Types with one edge are normally given 0.0 as
  // upperCutoff.
  DesignResult Single(KernelType type, double cutoff, double upperCutoff, const std::string& output,
                      const char* work = "work", const Window& window = {}) {
    return designer_.DesignKernel({type, cutoff, upperCutoff, window}, output.c_str(), work);
  }
  KernelDesigner designer_;
};

TEST_F(SingleKernelTest, EachTypeIsTheChainsFileByteForByte) {
  struct Case {
    std::uint32_t m;
    double center;
    double halfWidth;
    const char* window;
  };
  // 0.1875 and 0.0625 give edges of exactly 0.125 and 0.25. 0.2 and 0.05 have no exact binary
  // form, so for that row the edges below must come from the same subtraction and addition as the
  // chain's, or they could differ in the last bit.
  const Case cases[] = {
      {24, 0.1875, 0.0625, "blackman"},
      {31, 0.1875, 0.0625, "blackman"},  // odd: the inversions' 1 at (M-1)/2
      {299, 0.2, 0.05, "blackman"},
      {40, 0.25, 0.125, "kaiser:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " band " + std::to_string(c.center) + " +- " +
                 std::to_string(c.halfWidth) + " " + c.window);
    const Window window = ParseWindow(c.window).window;
    designer_.SetLength(c.m);
    designer_.SetCenterFrequency(c.center);
    designer_.SetHalfWidth(c.halfWidth);
    const KernelFileSet chain = KernelFilesIn("chain", "chain/TempFile.txt");
    ASSERT_TRUE(designer_.DesignAllKernels(chain, window).ok());

    // The chain's cutoffs, computed as it computes them.
    const double lower = c.center - c.halfWidth;
    const double upper = c.center + c.halfWidth;
    struct Expected {
      KernelType type;
      double cutoff;
      double upperCutoff;
      // A reference into chain, which therefore has to outlive the singles array.
      const std::string& chainFile;
    };
    // The high-pass is paired with the upper edge because the chain inverts its second low-pass.
    // The band-stop is the lower low-pass plus that high-pass, and the band-pass is its inversion,
    // so both need the two edges.
    const Expected singles[] = {{KernelType::kLowPass, lower, 0.0, chain.lowPass},
                                {KernelType::kLowPass, upper, 0.0, chain.lowPass2},
                                {KernelType::kHighPass, upper, 0.0, chain.highPass},
                                {KernelType::kBandStop, lower, upper, chain.notch},
                                {KernelType::kBandPass, lower, upper, chain.bandPass}};
    for (const Expected& s : singles) {
      SCOPED_TRACE(s.chainFile);
      // The output is overwritten on each pass, so it is compared before the next design.
      // Intermediates go to work, which leaves the chain's files untouched for the later
      // comparisons.
      ASSERT_TRUE(Single(s.type, s.cutoff, s.upperCutoff, "out/Kernel.txt", "work", window).ok());
      EXPECT_EQ(ReadFile("out/Kernel.txt"), ReadFile(s.chainFile));
    }
  }
}

TEST_F(SingleKernelTest, WorkFolderMayEndInASlash) {
  designer_.SetLength(8);
  ASSERT_TRUE(Single(KernelType::kBandPass, 0.1, 0.3, "out/A.txt", "work").ok());
  ASSERT_TRUE(Single(KernelType::kBandPass, 0.1, 0.3, "out/B.txt", "work/").ok());
  EXPECT_EQ(ReadFile("out/A.txt"), ReadFile("out/B.txt"));
  // M = 8 gives M + 1 = 9 coefficients, one to a line.
  EXPECT_EQ(ReadLines("out/A.txt").size(), 9u);
  // The intermediate files went to the work folder, under the chain's names.
  for (const char* name :
       {"TempFile.txt", "LowPass.txt", "LowPass2.txt", "HighPass.txt", "Notch.txt"}) {
    EXPECT_TRUE(fs::exists(fs::path("work") / name)) << name;
  }
}

// Each row makes a different step fail, and path is the file that step was concerned with, which
// may be an intermediate and not the requested output.
TEST_F(SingleKernelTest, FailureNamesItsFileAndLeavesNoKernel) {
  struct Case {
    const char* name;
    KernelType type;
    double cutoff;
    double upperCutoff;
    const char* output;
    const char* work;
    Window window;
    DesignStatus status;
    const char* path;
  };
  // With no work folder a band-pass stops at its first file, TempFile.txt. With no output folder
  // the intermediates succeed and only the last write fails. An upper edge of 0 makes a low-pass
  // whose sum is zero, which cannot be scaled to unit gain, so LowPass2.txt is named.
  const Case cases[] = {
      {"no work folder",
       KernelType::kBandPass,
       0.1,
       0.3,
       "out/K.txt",
       "missing",
       {},
       DesignStatus::kOpenForWriting,
       "missing/TempFile.txt"},
      {"no output folder, low-pass",
       KernelType::kLowPass,
       0.1,
       0.0,
       "gone/K.txt",
       "work",
       {},
       DesignStatus::kOpenForWriting,
       "gone/K.txt"},
      {"no output folder, high-pass",
       KernelType::kHighPass,
       0.1,
       0.0,
       "gone/K.txt",
       "work",
       {},
       DesignStatus::kOpenForWriting,
       "gone/K.txt"},
      {"no output folder, band-stop",
       KernelType::kBandStop,
       0.1,
       0.3,
       "gone/K.txt",
       "work",
       {},
       DesignStatus::kOpenForWriting,
       "gone/K.txt"},
      {"no output folder, band-pass",
       KernelType::kBandPass,
       0.1,
       0.3,
       "gone/K.txt",
       "work",
       {},
       DesignStatus::kOpenForWriting,
       "gone/K.txt"},
      {"zero upper edge",
       KernelType::kBandStop,
       0.1,
       0.0,
       "out/K.txt",
       "work",
       {},
       DesignStatus::kZeroSum,
       "work/LowPass2.txt"},
      {"bad window",
       KernelType::kHighPass,
       0.1,
       0.0,
       "out/K.txt",
       "work",
       {WindowKind::kKaiser, -2.0},
       DesignStatus::kBadWindow,
       "out/K.txt"},
      {"unknown type",
       static_cast<KernelType>(17),
       0.1,
       0.3,
       "out/K.txt",
       "work",
       {},
       DesignStatus::kUnknownKernelType,
       "out/K.txt"},
  };
  designer_.SetLength(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DesignResult result =
        designer_.DesignKernel({c.type, c.cutoff, c.upperCutoff, c.window}, c.output, c.work);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.path, c.path);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the path.
    EXPECT_EQ(Describe(result).rfind(std::string(c.path) + ": ", 0), 0u) << Describe(result);
    // Several rows share out/K.txt, so a kernel left behind by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(c.output));
  }
}

TEST_F(SingleKernelTest, FullDeviceAsOutputIsAWriteFailure) {
  // /dev/full can be opened but refuses every write for lack of space. Buffered text may meet that
  // error only at the flush or close, so a design that checked the open alone would report
  // success.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  designer_.SetLength(8);
  for (KernelType type : {KernelType::kLowPass, KernelType::kHighPass, KernelType::kBandStop,
                          KernelType::kBandPass}) {
    const DesignResult result = Single(type, 0.1, 0.3, "/dev/full");
    EXPECT_EQ(result.status, DesignStatus::kWriteFailed);
    EXPECT_EQ(result.path, "/dev/full");
    // Clearing away a partial kernel must not extend to a device node given as the output.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

}  // namespace
}  // namespace brindlevar
