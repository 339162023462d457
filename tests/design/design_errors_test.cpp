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
#include "design_test_support.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::WriteFile;

namespace fs = std::filesystem;

// Runs design steps on small hand-written files in the test's own directory and checks what each
// failure reports and which files it leaves. The helpers bind a step's arguments into a
// DesignStep, so a table can list calls before any designer exists; the loop then makes a
// designer, sets its length and runs the step. Length comes first because M decides how many
// values a step reads, M + 1: five for the usual M = 4. Later tests cover an output that already
// exists, a device, the whole chain and the text from Describe.
constexpr const char* kFiveValues = "0.1\r\n0.2\r\n0.4\r\n0.2\r\n0.1\r\n";

using DesignStep = std::function<DesignResult(KernelDesigner&)>;

// The steps under test, each writing "Out.txt" unless told otherwise.
DesignStep LowPass(double cutoff, const char* output = "Out.txt",
                   const char* scratch = "Temp.txt") {
  // The lambda copies the two pointers, not the characters, so the names must outlive the step;
  // string literals do.
  return [=](KernelDesigner& d) { return d.DesignLowPass(cutoff, output, scratch); };
}
DesignStep Invert(const char* input, const char* output = "Out.txt") {
  return [=](KernelDesigner& d) { return d.InvertSpectrum(input, output); };
}
DesignStep Add(const char* first, const char* second) {
  return [=](KernelDesigner& d) { return d.AddKernels(first, second, "Out.txt"); };
}
// The fixed gain of 2.0 takes part in the overflow worked out at Cancel.txt below.
DesignStep Normalize(const char* input) {
  return [=](KernelDesigner& d) { return d.NormalizeToGain(input, "Out.txt", 2.0); };
}

// Defaults describe a step at M = 4 that names no file, so a row states only what differs. Status
// has to be given in each row, as the loop also expects the result not to be ok.
struct ErrorCase {
  const char* name = "";
  std::uint32_t m = 4;
  DesignStep step = nullptr;
  DesignStatus status = DesignStatus::kOk;
  std::string path = "";                       // the file the result names
  // For a bad value this is the line of the token; for a short file it is the number of values
  // that were read, 3 for Short.txt.
  std::uint64_t line = 0;                      // as the result gives it
  int errorNumber = 0;                         // 0: not checked
  std::vector<std::string> absent{"Out.txt"};  // files that must not exist afterwards
};

class DesignErrorsTest : public DesignDirTest {};

TEST_F(DesignErrorsTest, EachFailureNamesItsCauseAndLeavesNoOutput) {
  using enum DesignStatus;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr std::uint32_t kLargestLength = std::numeric_limits<std::uint32_t>::max();
  // Two low-pass rows depend on the limits of double. At cutoff 1e-310 the raw values sum to about
  // 1e-309, not zero, but the reciprocal passes the largest double, near 1.8e308. At 2e307, 2π
  // times the cutoff is still finite, about 1.3e308, and only the factor 2 at the ends of an M = 4
  // kernel makes it overflow.
  const ErrorCase cases[] = {
      {.name = "zero length",
       .m = 0,
       .step = LowPass(0.1),
       .status = kZeroLength,
       .absent = {"Out.txt", "Temp.txt"}},
      {.name = "zero cutoff", .step = LowPass(0.0), .status = kZeroSum, .path = "Out.txt"},
      {.name = "cutoff so small the scale overflows",
       .step = LowPass(1e-310),
       .status = kNonFiniteResult,
       .path = "Out.txt"},
      {.name = "infinite cutoff",
       .step = LowPass(kInfinity),
       .status = kNonFiniteResult,
       .path = "Out.txt",
       .absent = {"Out.txt", "Temp.txt"}},
      {.name = "cutoff so large the sinc argument overflows",
       .step = LowPass(2e307),
       .status = kNonFiniteResult,
       .path = "Out.txt",
       .absent = {"Out.txt", "Temp.txt"}},
      {.name = "low-pass into a missing folder",
       .step = LowPass(0.1, "no/such/Out.txt"),
       .status = kOpenForWriting,
       .path = "no/such/Out.txt",
       .errorNumber = ENOENT,
       .absent = {"no/such/Out.txt"}},
      {.name = "scratch in a missing folder",
       .step = LowPass(0.1, "Out.txt", "no/Temp.txt"),
       .status = kOpenForWriting,
       .path = "no/Temp.txt",
       .errorNumber = ENOENT},
      {.name = "missing input",
       .step = Invert("Missing.txt"),
       .status = kOpenForReading,
       .path = "Missing.txt",
       .errorNumber = ENOENT},
      {.name = "short input",
       .step = Invert("Short.txt"),
       .status = kShortFile,
       .path = "Short.txt",
       .line = 3},
      {.name = "bad token",
       .step = Invert("Bad.txt"),
       .status = kBadValue,
       .path = "Bad.txt",
       .line = 3},
      {.name = "number beyond the double range",
       .step = Invert("Huge.txt"),
       .status = kBadValue,
       .path = "Huge.txt",
       .line = 2},
      {.name = "inversion into a missing folder",
       .step = Invert("Five.txt", "no/Out.txt"),
       .status = kOpenForWriting,
       .path = "no/Out.txt",
       .errorNumber = ENOENT,
       .absent = {"no/Out.txt"}},
      {.name = "second addend short",
       .step = Add("Five.txt", "Short.txt"),
       .status = kShortFile,
       .path = "Short.txt",
       .line = 3},
      {.name = "first addend missing",
       .step = Add("Missing.txt", "Five.txt"),
       .status = kOpenForReading,
       .path = "Missing.txt",
       .errorNumber = ENOENT},
      {.name = "sum beyond the double range",
       .step = Add("Large.txt", "Large.txt"),
       .status = kNonFiniteResult,
       .path = "Out.txt",
       .line = 3},
      {.name = "normalize a zero sum",
       .step = Normalize("ZeroSum.txt"),
       .status = kZeroSum,
       .path = "ZeroSum.txt"},
      {.name = "normalized value beyond the double range",
       .m = 2,
       .step = Normalize("Cancel.txt"),
       .status = kNonFiniteResult,
       .path = "Out.txt",
       .line = 1},
      {.name = "normalize a bad token",
       .step = Normalize("Bad.txt"),
       .status = kBadValue,
       .path = "Bad.txt",
       .line = 3},
      // M + 1 is counted in 64 bits: the largest length still asks for more
      // values than the file holds instead of wrapping to none.
      {.name = "largest length",
       .m = kLargestLength,
       .step = Invert("Short.txt"),
       .status = kShortFile,
       .path = "Short.txt",
       .line = 3},
  };
  WriteFile("Five.txt", kFiveValues);
  WriteFile("Short.txt", "0.1\r\n0.2\r\n0.4\r\n");
  WriteFile("Bad.txt", "0.1\r\n0.2\r\nabc\r\n0.2\r\n0.1\r\n");
  WriteFile("Huge.txt", "0.1\r\n1e400\r\n0.4\r\n0.2\r\n0.1\r\n");
  WriteFile("Large.txt", "1\r\n1\r\n1.5e308\r\n1\r\n1\r\n");
  // Quarters and halves are exact in binary, so 0.5 - 0.25 + 0 - 0.25 - 0 is exactly zero, with no
  // rounding residue to divide by.
  WriteFile("ZeroSum.txt", "0.5\r\n-0.25\r\n0\r\n-0.25\r\n-0\r\n");
  WriteFile("Cancel.txt", "1e300\r\n-1e300\r\n1e-300\r\n");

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
    // A path inside a folder that does not exist also counts as absent here, so the missing-folder
    // rows check that the folder was not created together with the file.
    for (const std::string& path : c.absent) EXPECT_FALSE(fs::exists(path)) << path;
    if (!c.path.empty()) {
      EXPECT_NE(Describe(result).find(c.path), std::string::npos);
    }
    // Some rows require Temp.txt to be absent, so a scratch file left by an earlier row would fail
    // them. Removing a file that is not there is no error.
    fs::remove("Temp.txt");
  }
}

TEST_F(DesignErrorsTest, FailedStepRemovesAnEarlierOutput) {
  // An old kernel under the output's name must not survive a failed transform
  // that had already emptied it: half of a kernel reads like a whole one.
  WriteFile("Out.txt", kFiveValues);
  WriteFile("Short.txt", "0.1\r\n0.2\r\n0.4\r\n");
  KernelDesigner designer;
  designer.SetLength(4);
  // Length 4 needs five values and the input ends after three, so the step fails partway through
  // its input.
  EXPECT_EQ(designer.InvertSpectrum("Short.txt", "Out.txt").status, DesignStatus::kShortFile);
  EXPECT_FALSE(fs::exists("Out.txt"));
}

// Opening /dev/full succeeds and writing to it gives ENOSPC, which separates a write failure from
// an open failure. It serves once as output and once as scratch. The device must still be there
// afterwards, since the cleanup that removes failed outputs must not delete it, even when run with
// the rights to do so.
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
  // Out.txt is the output only in the second case, where the scratch file is what fails.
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
  // The cutoffs are center minus and plus half width. The empty band gives 0 for the lower one, so
  // the first kernel already has a zero sum. With center -0.1 and half width 0.1 they are -0.2 and
  // 0: the first low-pass succeeds, as a negative cutoff is allowed, and the second fails.
  const Case cases[] = {
      {"no kernel folder", 0.2, 0.1, false, DesignStatus::kOpenForWriting, "kernels/LowPass.txt",
       0},
      {"empty band", 0.0, 0.0, true, DesignStatus::kZeroSum, "kernels/LowPass.txt", 0},
      {"upper cutoff zero", -0.1, 0.1, true, DesignStatus::kZeroSum, "kernels/LowPass2.txt", 1},
  };
  // In the order the chain writes them, so `existing` = 1 means that LowPass.txt is present and
  // the other four are not.
  const char* names[] = {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps kernels written by one case out of the next one's count.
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
    // rfind with position 0 can match only at the start, so this tests for a prefix. Line and
    // error number are both set, whichever of them the status uses.
    const std::string text = Describe({status, "k.txt", 2, EIO});
    EXPECT_EQ(text.rfind("k.txt: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace brindlevar
