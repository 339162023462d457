// The batch run's filter runs take the kernels' values as the design keeps
// them instead of reading the kernel files back: they must filter with
// exactly the values the files read back as, and a kernel file that cannot
// be written must still fail the run, naming that file, with nothing
// replaced.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "batch/filter_application.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

// A noisy wave of count + 1 samples, the count line first.
std::string Wave(std::uint32_t count) {
  std::string text = std::to_string(count) + "\r\n";
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i <= count; ++i) {
    state = state * 1664525u + 1013904223u;
    char line[32];
    std::snprintf(line, sizeof line, "%.6g\r\n", static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    text += line;
  }
  return text;
}

// A data folder with its parameter file and wave, and the options of a
// quiet run in it.
RunOptions DataFolder(const fs::path& root, std::uint32_t length) {
  WriteFile(root / "inputs/Kernel.ker", std::to_string(length) + "\n0.2\n0.05\n");
  WriteFile(root / "inputs/inputwave.txt", Wave(3000));
  fs::create_directories(root / "kernels");
  fs::create_directories(root / "outputs");
  RunOptions options;
  options.dataDir = root.string();
  options.scratchPath = (root / "TempFile.txt").string();
  options.progress = false;
  return options;
}

std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

TEST(KernelFilesTest, RunsFilterWithTheValuesTheirKernelFilesReadBackAs) {
  struct Case {
    const char* name;
    std::uint32_t length;
    ConvolutionMethod method;
    unsigned jobs;
  };
  const Case cases[] = {
      {"odd length, two threads", 299, ConvolutionMethod::kAuto, 2},
      {"even length, one thread", 64, ConvolutionMethod::kDirect, 1},
      {"long kernel by FFT", 5000, ConvolutionMethod::kFft, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    RunOptions options = DataFolder(temp.path(), c.length);
    options.method = c.method;
    options.jobs = c.jobs;
    gKernelDesigner.Parameters() = KernelParameters{};
    FilterApplication application(options);
    const Outcome run = application.Run();
    ASSERT_TRUE(run.ok) << run.message;
    // Each filter again on its own, its kernel read from the file the run
    // wrote: the same bytes, or the run filtered with other values.
    for (const FilterId filter : kAllFilters) {
      SCOPED_TRACE(std::string(FilterName(filter)));
      const std::string again = (temp.path() / "again.txt").string();
      const DataPaths& paths = application.Paths();
      const Outcome alone =
          application.ApplyFilter(filter, paths.kernelFiles[SlotOf(filter)], again, nullptr);
      ASSERT_TRUE(alone.ok) << alone.message;
      EXPECT_TRUE(ReadFile(again) == ReadFile(paths.outputFiles[SlotOf(filter)]));
    }
  }
}

// The kernels folder on a file system of 64 KiB: the old kernels fit, the
// first new one (M = 4000, about 56 KB) does not.
TEST(KernelFilesTest, KernelThatCannotBeWrittenFailsTheRunAndReplacesNothing) {
  TempDir temp;
  RunOptions options = DataFolder(temp.path(), 4000);
  const fs::path kernels = temp.path() / "kernels";
  if (mount("tmpfs", kernels.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{kernels};
  for (const FilterId filter : kAllFilters) {
    const std::string name(FilterName(filter));
    WriteFile(kernels / (name + ".txt"), "old kernel " + name + "\r\n");
    WriteFile(temp.path() / "outputs" / (name + "Out.txt"), "old output " + name + "\r\n");
  }
  const auto kernelsBefore = FilesIn(kernels);
  const auto outputsBefore = FilesIn(temp.path() / "outputs");
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    options.jobs = jobs;
    gKernelDesigner.Parameters() = KernelParameters{};
    FilterApplication application(options);
    const Outcome run = application.Run();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, application.Paths().kernelFiles[SlotOf(FilterId::kLowPass)] +
                               ": write failed: " + std::strerror(ENOSPC));
    EXPECT_TRUE(FilesIn(kernels) == kernelsBefore);
    EXPECT_TRUE(FilesIn(temp.path() / "outputs") == outputsBefore);
    EXPECT_FALSE(fs::exists(options.scratchPath));
  }
}

}  // namespace
}  // namespace brindlevar::testing
