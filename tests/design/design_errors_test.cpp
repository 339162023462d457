// Designs that cannot give a finite kernel, and inputs or outputs that fail:
// each reports what went wrong and leaves no output file behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "tests/design/design_test_support.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::WriteBytes;

namespace fs = std::filesystem;

constexpr const char* kFiveValues = "0.1\r\n0.2\r\n0.4\r\n0.2\r\n0.1\r\n";

struct ErrorCase {
  const char* name;
  std::uint32_t m;
  std::function<DesignResult(KernelDesigner&)> step;
  DesignStatus status;
  std::string path;                 // the file the result names
  std::uint64_t line;               // as the result gives it
  int errorNumber;                  // 0: not checked
  std::vector<std::string> absent;  // files that must not exist afterwards
};

class DesignErrorsTest : public DesignDirTest {};

TEST_F(DesignErrorsTest, EachFailureNamesItsCauseAndLeavesNoOutput) {
  const ErrorCase cases[] = {
      {"zero length",
       0,
       [](KernelDesigner& d) { return d.DesignLowPass(0.1, "Out.txt", "Temp.txt"); },
       DesignStatus::kZeroLength,
       "",
       0,
       0,
       {"Out.txt", "Temp.txt"}},
      {"zero cutoff",
       4,
       [](KernelDesigner& d) { return d.DesignLowPass(0.0, "Out.txt", "Temp.txt"); },
       DesignStatus::kZeroSum,
       "Out.txt",
       0,
       0,
       {"Out.txt"}},
      {"cutoff so small the scale overflows",
       4,
       [](KernelDesigner& d) { return d.DesignLowPass(1e-310, "Out.txt", "Temp.txt"); },
       DesignStatus::kNonFiniteResult,
       "Out.txt",
       0,
       0,
       {"Out.txt"}},
      {"infinite cutoff",
       4,
       [](KernelDesigner& d) {
         return d.DesignLowPass(std::numeric_limits<double>::infinity(), "Out.txt", "Temp.txt");
       },
       DesignStatus::kNonFiniteResult,
       "Out.txt",
       0,
       0,
       {"Out.txt", "Temp.txt"}},
      {"cutoff so large the sinc argument overflows",
       4,
       [](KernelDesigner& d) { return d.DesignLowPass(2e307, "Out.txt", "Temp.txt"); },
       DesignStatus::kNonFiniteResult,
       "Out.txt",
       0,
       0,
       {"Out.txt", "Temp.txt"}},
      {"low-pass into a missing folder",
       4,
       [](KernelDesigner& d) { return d.DesignLowPass(0.1, "no/such/Out.txt", "Temp.txt"); },
       DesignStatus::kOpenForWriting,
       "no/such/Out.txt",
       0,
       ENOENT,
       {"no/such/Out.txt"}},
      {"scratch in a missing folder",
       4,
       [](KernelDesigner& d) { return d.DesignLowPass(0.1, "Out.txt", "no/Temp.txt"); },
       DesignStatus::kOpenForWriting,
       "no/Temp.txt",
       0,
       ENOENT,
       {"Out.txt"}},
      {"missing input",
       4,
       [](KernelDesigner& d) { return d.InvertSpectrum("Missing.txt", "Out.txt"); },
       DesignStatus::kOpenForReading,
       "Missing.txt",
       0,
       ENOENT,
       {"Out.txt"}},
      {"short input",
       4,
       [](KernelDesigner& d) { return d.InvertSpectrum("Short.txt", "Out.txt"); },
       DesignStatus::kShortFile,
       "Short.txt",
       3,
       0,
       {"Out.txt"}},
      {"bad token",
       4,
       [](KernelDesigner& d) { return d.InvertSpectrum("Bad.txt", "Out.txt"); },
       DesignStatus::kBadValue,
       "Bad.txt",
       3,
       0,
       {"Out.txt"}},
      {"number beyond the double range",
       4,
       [](KernelDesigner& d) { return d.InvertSpectrum("Huge.txt", "Out.txt"); },
       DesignStatus::kBadValue,
       "Huge.txt",
       2,
       0,
       {"Out.txt"}},
      {"inversion into a missing folder",
       4,
       [](KernelDesigner& d) { return d.InvertSpectrum("Five.txt", "no/Out.txt"); },
       DesignStatus::kOpenForWriting,
       "no/Out.txt",
       0,
       ENOENT,
       {"no/Out.txt"}},
      {"second addend short",
       4,
       [](KernelDesigner& d) { return d.AddKernels("Five.txt", "Short.txt", "Out.txt"); },
       DesignStatus::kShortFile,
       "Short.txt",
       3,
       0,
       {"Out.txt"}},
      {"first addend missing",
       4,
       [](KernelDesigner& d) { return d.AddKernels("Missing.txt", "Five.txt", "Out.txt"); },
       DesignStatus::kOpenForReading,
       "Missing.txt",
       0,
       ENOENT,
       {"Out.txt"}},
      {"sum beyond the double range",
       4,
       [](KernelDesigner& d) { return d.AddKernels("Large.txt", "Large.txt", "Out.txt"); },
       DesignStatus::kNonFiniteResult,
       "Out.txt",
       3,
       0,
       {"Out.txt"}},
      {"normalize a zero sum",
       4,
       [](KernelDesigner& d) { return d.NormalizeToGain("ZeroSum.txt", "Out.txt", 2.0); },
       DesignStatus::kZeroSum,
       "ZeroSum.txt",
       0,
       0,
       {"Out.txt"}},
      {"normalized value beyond the double range",
       2,
       [](KernelDesigner& d) { return d.NormalizeToGain("Cancel.txt", "Out.txt", 2.0); },
       DesignStatus::kNonFiniteResult,
       "Out.txt",
       1,
       0,
       {"Out.txt"}},
      {"normalize a bad token",
       4,
       [](KernelDesigner& d) { return d.NormalizeToGain("Bad.txt", "Out.txt", 2.0); },
       DesignStatus::kBadValue,
       "Bad.txt",
       3,
       0,
       {"Out.txt"}},
      // M + 1 is counted in 64 bits: the largest length still asks for more
      // values than the file holds instead of wrapping to none.
      {"largest length",
       std::numeric_limits<std::uint32_t>::max(),
       [](KernelDesigner& d) { return d.InvertSpectrum("Short.txt", "Out.txt"); },
       DesignStatus::kShortFile,
       "Short.txt",
       3,
       0,
       {"Out.txt"}},
  };
  WriteBytes("Five.txt", kFiveValues);
  WriteBytes("Short.txt", "0.1\r\n0.2\r\n0.4\r\n");
  WriteBytes("Bad.txt", "0.1\r\n0.2\r\nabc\r\n0.2\r\n0.1\r\n");
  WriteBytes("Huge.txt", "0.1\r\n1e400\r\n0.4\r\n0.2\r\n0.1\r\n");
  WriteBytes("Large.txt", "1\r\n1\r\n1.5e308\r\n1\r\n1\r\n");
  WriteBytes("ZeroSum.txt", "0.5\r\n-0.25\r\n0\r\n-0.25\r\n-0\r\n");
  WriteBytes("Cancel.txt", "1e300\r\n-1e300\r\n1e-300\r\n");

  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    KernelDesigner designer;
    designer.SetLength(c.m);
    const DesignResult result = c.step(designer);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.path, c.path);
    EXPECT_EQ(result.line, c.line);
    if (c.errorNumber != 0) {
      EXPECT_EQ(result.errorNumber, c.errorNumber);
    }
    for (const std::string& path : c.absent) EXPECT_FALSE(fs::exists(path)) << path;
    if (!c.path.empty()) {
      EXPECT_NE(Describe(result).find(c.path), std::string::npos);
    }
    fs::remove("Temp.txt");
  }
}

TEST_F(DesignErrorsTest, FailedStepRemovesAnEarlierOutput) {
  // An old kernel under the output's name must not survive a failed transform
  // that had already emptied it: half of a kernel reads like a whole one.
  WriteBytes("Out.txt", kFiveValues);
  WriteBytes("Short.txt", "0.1\r\n0.2\r\n0.4\r\n");
  KernelDesigner designer;
  designer.SetLength(4);
  EXPECT_EQ(designer.InvertSpectrum("Short.txt", "Out.txt").status, DesignStatus::kShortFile);
  EXPECT_FALSE(fs::exists("Out.txt"));
}

TEST_F(DesignErrorsTest, FullDeviceIsAWriteFailureAndTheDeviceStays) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  KernelDesigner designer;
  designer.SetLength(4);
  struct Case {
    const char* output;
    const char* scratch;
  };
  for (const Case& c : {Case{"/dev/full", "Temp.txt"}, Case{"Out.txt", "/dev/full"}}) {
    SCOPED_TRACE(std::string(c.output) + " " + c.scratch);
    const DesignResult result = designer.DesignLowPass(0.1, c.output, c.scratch);
    EXPECT_EQ(result.status, DesignStatus::kWriteFailed);
    EXPECT_EQ(result.path, "/dev/full");
    EXPECT_EQ(result.errorNumber, ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  EXPECT_FALSE(fs::exists("Out.txt"));
}

TEST_F(DesignErrorsTest, ChainStopsAtTheFirstFailingStep) {
  struct Case {
    const char* name;
    double center;
    double halfWidth;
    bool makeKernelFolder;
    DesignStatus status;
    const char* path;  // relative to the data folder
    int existing;      // kernel files written before the failure
  };
  const Case cases[] = {
      {"no kernel folder", 0.2, 0.1, false, DesignStatus::kOpenForWriting, "kernels/LowPass.txt",
       0},
      {"empty band", 0.0, 0.0, true, DesignStatus::kZeroSum, "kernels/LowPass.txt", 0},
      {"upper cutoff zero", -0.1, 0.1, true, DesignStatus::kZeroSum, "kernels/LowPass2.txt", 1},
  };
  const char* names[] = {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = Dir() / c.name;
    fs::create_directories(data);
    if (c.makeKernelFolder) fs::create_directories(data / "kernels");
    KernelDesigner designer;
    designer.SetLength(4);
    designer.SetCenterFrequency(c.center);
    designer.SetHalfWidth(c.halfWidth);
    const DesignResult result =
        designer.DesignAllKernels(KernelFilesIn(data.string(), (data / "Temp.txt").string()));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.path, (data / c.path).string());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(fs::exists(data / "kernels" / (std::string(names[i]) + ".txt")), i < c.existing)
          << names[i];
    }
  }
}

TEST(DescribeTest, NamesFileLineAndCause) {
  struct Case {
    DesignResult result;
    std::string expected;
  };
  const Case cases[] = {
      {{DesignStatus::kBadValue, "kernels/Notch.txt", 4, 0},
       "kernels/Notch.txt: line 4: not a number"},
      {{DesignStatus::kZeroLength, "", 0, 0}, "kernel length 0: the window is undefined"},
      {{DesignStatus::kShortFile, "kernels/HighPass.txt", 3, 0},
       "kernels/HighPass.txt: ends after 3 values, before the kernel length"},
      {{DesignStatus::kOpenForWriting, "out/LowPass.txt", 0, ENOENT},
       "out/LowPass.txt: cannot be created: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.result), c.expected);
  // Every failure gives one line.
  for (DesignStatus status : {DesignStatus::kZeroSum, DesignStatus::kNonFiniteResult,
                              DesignStatus::kOpenForReading, DesignStatus::kWriteFailed}) {
    const std::string text = Describe({status, "k.txt", 2, EIO});
    EXPECT_EQ(text.rfind("k.txt: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace brindlevar
