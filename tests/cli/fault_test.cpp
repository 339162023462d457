// The built tool under faults: a full disk, folders and binary files where
// text files belong, a first line of hundreds of megabytes, a count far
// beyond the file, and signals in the middle of a run. Each failure must end
// with exit status 1 and one readable line naming the file, and must leave
// every earlier kernel and output file as it was, with no temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ProcessResult RunLimited(const fs::path& workingDir, const std::vector<std::string>& args,
                         const Limits& limits = {}) {
  ToolProcess process(workingDir, args, ChildSetup().WithLimits(limits));
  return process.Wait();
}

// A data folder with valid inputs and the results of an earlier run, which
// every failed or interrupted run must leave exactly as they are.
class FaultTest : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    WriteValidInputs();
    WriteOldResults();
  }

  // count + 1 samples, one per line.
  void WriteLongWave(std::uint32_t count) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sample(-99999, 99999);
    std::string wave = std::to_string(count) + "\n";
    for (std::uint32_t i = 0; i <= count; ++i) wave += std::to_string(sample(random)) + "e-4\n";
    WriteWave(wave);
  }

  // Exit status 1, nothing on stdout, one line on stderr that names file
  // and holds expected, and no byte that a terminal would act on.
  void ExpectCleanFailure(const ProcessResult& result, const std::string& file,
                          const std::string& expected) {
    EXPECT_FALSE(result.timedOut) << "the run did not end";
    EXPECT_EQ(result.tool.exitStatus, 1) << result.tool.err;
    EXPECT_EQ(result.tool.out, "");
    const std::string& err = result.tool.err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
    EXPECT_NE(err.find(file), std::string::npos) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    const bool printable = std::all_of(err.begin(), err.end() - (err.empty() ? 0 : 1), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte != 0x7f;
    });
    EXPECT_TRUE(printable) << "control bytes in the message: " << ::testing::PrintToString(err);
  }

  // No file anywhere in the working folder has a temporary's name.
  void ExpectNoTemporaries() {
    for (const auto& entry : fs::recursive_directory_iterator(work())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
          << "left behind: " << entry.path();
    }
  }
};

// ---------------------------------------------------------------------------
// Full disk.

struct DiskFullCase {
  const char* name;
  rlim_t limit;
  std::uint32_t length;  // kernel length M
  std::vector<std::string> args;
  const char* file;  // the file the message names
};

TEST_F(FaultTest, FileSizeLimitFailsTheRunAndKeepsEarlierResults) {
  // 20001 samples make output files of about 200 KB; kernels of 401
  // coefficients are about 5 KB.
  WriteLongWave(20000);
  const std::vector<DiskFullCase> cases = {
      // On one thread LowPass is always the first run to take each block, so
      // its file reaches the limit first; on several, any may.
      {"output", 64 * 1024, 40, {"-j", "1"}, "C:/Brindlevar/outputs/LowPassOut.txt"},
      {"output, line flush",
       64 * 1024,
       40,
       {"--line-flush", "-j", "1"},
       "C:/Brindlevar/outputs/LowPassOut.txt"},
      {"output, default threads", 64 * 1024, 40, {}, "C:/Brindlevar/outputs/"},
      {"output, parallel", 64 * 1024, 40, {"-j", "5"}, "C:/Brindlevar/outputs/"},
      // The scratch file is the first file the design writes.
      {"scratch", 1024, 400, {}, "TempFile.txt"},
  };
  for (const DiskFullCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteParameters(std::to_string(c.length) + "\n0.2\n0.1\n");
    const auto before = Snapshot(work());
    const ProcessResult result = RunLimited(work(), c.args, Limits{c.limit, RLIM_INFINITY});
    ExpectCleanFailure(result, c.file, std::strerror(EFBIG));
    EXPECT_TRUE(Snapshot(work()) == before) << "a failed run changed the folder";
  }
  ExpectNoTemporaries();
}

// The outputs folder on a file system of 64 KiB.
TEST_F(FaultTest, FullFileSystemFailsTheRunAndKeepsEarlierResults) {
  const fs::path outputs = dataRoot() / "outputs";
  if (mount("tmpfs", outputs.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{outputs};
  for (const std::string& name : kKernelNames) {
    WriteFile(outputs / (name + "Out.txt"), "old output " + name + "\r\n");
  }
  WriteParameters("40\n0.2\n0.1\n");
  WriteLongWave(20000);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--line-flush", "-j", "2"}}) {
    const auto before = Snapshot(work());
    const ProcessResult result = RunLimited(work(), args);
    ExpectCleanFailure(result, "C:/Brindlevar/outputs/", std::strerror(ENOSPC));
    EXPECT_TRUE(Snapshot(work()) == before) << "a failed run changed the folder";
    ExpectNoTemporaries();
  }
}

// ---------------------------------------------------------------------------
// Folders where files belong (the output NotchOut.txt and the input wave
// are covered with the end-to-end runs).

TEST_F(FaultTest, AFolderInPlaceOfAFileIsReported) {
  struct Case {
    fs::path folder;  // relative to the working folder
    std::vector<std::string> args;
    const char* file;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"C:/Brindlevar/inputs/Kernel.ker", {}, "C:/Brindlevar/inputs/Kernel.ker", "is a folder"},
      {"C:/Brindlevar/kernels/HighPass.txt",
       {},
       "C:/Brindlevar/kernels/HighPass.txt",
       "is a folder"},
      {"TempFile.txt", {}, "TempFile.txt", "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const fs::path saved = work() / "saved";
    std::error_code absent;  // plot.svg does not exist before
    fs::rename(work() / c.folder, saved, absent);
    fs::create_directory(work() / c.folder);
    const auto before = Snapshot(work());
    ExpectCleanFailure(RunLimited(work(), c.args), c.file, c.expected);
    EXPECT_TRUE(Snapshot(work()) == before);
    fs::remove_all(work() / c.folder);
    if (fs::exists(saved)) fs::rename(saved, work() / c.folder);
  }
  ExpectNoTemporaries();
}

// ---------------------------------------------------------------------------
// Binary files.

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(FaultTest, BinaryInputsAreReportedOnOneReadableLine) {
  struct Case {
    const char* name;
    std::optional<std::string> parameters;  // nullopt: the valid one
    std::optional<std::string> wave;
    const char* file;
    const char* expected;  // a message cut short at a NUL byte lacks its end
  };
  const std::string binary = RandomBytes(4096, 17);
  const std::vector<Case> cases = {
      {"random parameter file", binary, std::nullopt, "C:/Brindlevar/inputs/Kernel.ker",
       "' is not a number"},
      {"random input wave", std::nullopt, binary, "C:/Brindlevar/inputs/inputwave.txt",
       "' is not a number"},
      {"NUL count line", std::nullopt, std::string("\0\0\0\n1\n", 6),
       "C:/Brindlevar/inputs/inputwave.txt", "line 1: a NUL byte: this is not a text file"},
      {"control bytes as a sample", std::nullopt, "3\n1\n\x01\x1b[2J\x7f\n2\n",
       "C:/Brindlevar/inputs/inputwave.txt", "' is not a number"},
      {"NUL in a sample", std::nullopt, std::string("2\n1\n\0x\n3\n", 9),
       "C:/Brindlevar/inputs/inputwave.txt", "line 3: a NUL byte: this is not a text file"},
      {"bytes above 127 as the centre", "4\n\xc3\xa9\xff\x80\n0.1\n", std::nullopt,
       "C:/Brindlevar/inputs/Kernel.ker", "' is not a number"},
      {"byte-order mark",
       "\xef\xbb\xbf"
       "4\n0.2\n0.1\n",
       std::nullopt, "C:/Brindlevar/inputs/Kernel.ker", "' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteParameters(c.parameters.value_or("4\n0.2\n0.1\n"));
    WriteWave(c.wave.value_or("2\n1\n2\n3\n"));
    const auto before = Snapshot(work());
    ExpectCleanFailure(RunLimited(work(), {}), c.file, c.expected);
    EXPECT_TRUE(Snapshot(work()) == before);
  }
  ExpectNoTemporaries();
}

// ---------------------------------------------------------------------------
// A first line of 300 MB without a line feed is streamed, not held: the
// child's peak memory stays far below the line's size.

TEST_F(FaultTest, HugeFirstLineIsStreamedInBoundedMemory) {
  constexpr std::size_t kLineSize = 300u << 20;
  constexpr long kMaxRssKiB = 100 * 1024;
  struct Case {
    const char* name;
    char fill;
    bool inWave;  // else in the parameter file
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"digits as the count", '7', true, "C:/Brindlevar/inputs/inputwave.txt", "out of range"},
      {"blanks as the kernel length", ' ', false, "C:/Brindlevar/inputs/Kernel.ker",
       "kernel length missing"},
  };
  Limits limits;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers reserve terabytes of address space at start; elsewhere
  // the limit turns holding the line into a failed allocation.
  limits.addressSpace = 256u << 20;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dataRoot() / "inputs" / (c.inWave ? "inputwave.txt" : "Kernel.ker");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      const std::string chunk(1 << 20, c.fill);
      for (std::size_t written = 0; written < kLineSize; written += chunk.size()) out << chunk;
      ASSERT_TRUE(out.good());
    }
    const auto before = Snapshot(dataRoot() / "kernels");
    const ProcessResult result = RunLimited(work(), {}, limits);
    ExpectCleanFailure(result, c.file, c.expected);
    EXPECT_LT(result.maxRssKiB, kMaxRssKiB) << "peak memory in KiB";
    EXPECT_TRUE(Snapshot(dataRoot() / "kernels") == before);
    fs::remove(path);
    WriteParameters("4\n0.2\n0.1\n");
    WriteWave("2\n1\n2\n3\n");
  }
  ExpectNoTemporaries();
}

// ---------------------------------------------------------------------------
// A count of 2^32 - 1 over a file of three samples ends at the end of the
// file, in every mode, instead of looping over the missing samples.

TEST_F(FaultTest, LargestCountOverAShortFileEndsAtTheEndOfTheFile) {
  WriteParameters("200\n0.2\n0.1\n");
  WriteWave("4294967295\n1\n2\n3\n");
  const auto before = Snapshot(work());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--line-flush"}, {"-j", "5"}, {"-j", "1"}}) {
    SCOPED_TRACE(args.empty() ? "default" : args[0]);
    ExpectCleanFailure(RunLimited(work(), args), "C:/Brindlevar/inputs/inputwave.txt",
                       "holds 3 samples, but its count line says N = 4294967295");
    EXPECT_TRUE(Snapshot(work()) == before);
  }
  ExpectNoTemporaries();
}

// ---------------------------------------------------------------------------
// Signals in the middle of a run.

TEST_F(FaultTest, SignalDuringTheRunRemovesTemporariesAndKeepsEarlierResults) {
  // The input wave is a FIFO that the test fills only in part: the run
  // writes its outputs for the samples it has, then waits for the rest, and
  // the signal reaches it there, however fast the machine is.
  WriteParameters("200\n0.2\n0.1\n");
  const fs::path fifo = dataRoot() / "inputs/inputwave.txt";
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string firstPart = "200000\n";
  for (int i = 0; i < 100000; ++i) firstPart += std::to_string(i % 7) + "e-1\n";
  signal(SIGPIPE, SIG_IGN);  // a write after the run has ended must not end the test
  struct Case {
    int signalNumber;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {{SIGINT, {}},
                                   {SIGTERM, {"--jobs", "1"}},
                                   {SIGTERM, {"-j", "3"}},
                                   {SIGHUP, {"--line-flush", "-j", "2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signalNumber) + std::string(c.args.empty() ? "" : " " + c.args[0]));
    const auto before = Snapshot(work());
    ToolProcess process(work(), c.args);
    ASSERT_TRUE(process.Started());
    const Clock::time_point deadline = Clock::now() + HangDeadline();
    // Opening for writing fails with ENXIO until the run opens the FIFO.
    int fd = -1;
    while (fd < 0 && process.Running() && Clock::now() < deadline) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(fd, 0) << "the run never opened its input";
    fcntl(fd, F_SETFL, 0);  // blocking writes from here on
    for (std::size_t sent = 0; sent < firstPart.size();) {
      const ssize_t n = write(fd, firstPart.data() + sent, firstPart.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    bool writing = false;
    while (process.Running() && Clock::now() < deadline) {
      if (TemporaryHasData(dataRoot() / "outputs")) {
        writing = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(writing) << "the run ended before it wrote an output";
    process.Signal(c.signalNumber);
    const ProcessResult result = process.Wait();
    close(fd);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.tool.exitStatus, 128 + c.signalNumber) << result.tool.err;
    ExpectNoTemporaries();
    EXPECT_TRUE(Snapshot(work()) == before) << "an interrupted run changed the folder";
  }
}

}  // namespace
}  // namespace brindlevar::testing
