// Outputs that are streams (a FIFO, /dev/null, the tool's own standard
// output through /dev/stdout) are written into as they are, never replaced;
// a symbolic link to a regular file is followed, and that file is replaced;
// a dangling link or a link loop is an error. Every stream here is reached
// through a link in the test's own folder, so the machine's /dev is never
// at risk should the tool replace what it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Reads a FIFO to its end on a thread while the tool writes into it.
class FifoReader {
 public:
  explicit FifoReader(fs::path path) : path_(std::move(path)), thread_([this] { Read(); }) {}
  ~FifoReader() {
    if (thread_.joinable()) Finish();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Everything read, once the tool has ended. A tool that never opened the
  // FIFO leaves the reader waiting in its open: a writer that comes and goes
  // lets it see the end at once.
  std::string Finish() {
    while (!opened_.load()) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      std::this_thread::yield();
    }
    thread_.join();
    return text_;
  }

 private:
  void Read() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    opened_.store(true);
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      text_.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  }

  fs::path path_;
  std::string text_;
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

class OutputStream : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    WriteValidInputs();
    WriteFile(work() / "kernel.txt", "0.25\r\n0.5\r\n0.25\r\n");
    WriteFile(work() / "wave.txt", "3\n1\n-2\n0.5\n4\n");
    ASSERT_EQ(mkfifo((work() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/stdout", work() / "to-stdout");
    fs::create_symlink("/dev/null", work() / "to-null");
    fs::create_symlink("fifo", work() / "to-fifo");
  }

  // Each command with its output option last, so a test appends the name.
  static std::vector<Args> Commands() {
    return {{"design", "lowpass", "--length", "8", "--cutoff", "0.1", "-o"},
            {"filter", "--kernel", "kernel.txt", "-i", "wave.txt", "-o"},
            {"plot", "kernel.txt", "-o"},
            {"run", "--plot"}};
  }
  // The batch run takes its plot as --plot=NAME; the commands as -o NAME.
  static Args WithOutput(Args args, const std::string& name) {
    if (args.back() == "--plot") {
      args.back() += "=" + name;
    } else {
      args.push_back(name);
    }
    return args;
  }
  // What the command writes: to standard output, or for the batch run the
  // plot it writes as a file.
  std::string Reference(const Args& command) {
    if (command.front() != "run") {
      const ToolResult result = Run(WithOutput(command, "-"));
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      return result.out;
    }
    EXPECT_EQ(Run(WithOutput(command, "reference.svg")).exitStatus, 0);
    const std::string svg = ReadFile(work() / "reference.svg");
    fs::remove(work() / "reference.svg");
    return svg;
  }
};

TEST_F(OutputStream, AStreamIsWrittenIntoAndStaysWhatItWas) {
  for (const Args& command : Commands()) {
    SCOPED_TRACE(command.front());
    const std::string expected = Reference(command);
    ASSERT_FALSE(expected.empty());
    const std::set<std::string> entries = Entries(work());

    const ToolResult toStdout = Run(WithOutput(command, "to-stdout"));
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, expected) << "through a link to /dev/stdout";

    const ToolResult toNull = Run(WithOutput(command, "to-null"));
    EXPECT_EQ(toNull.exitStatus, 0) << toNull.err;
    EXPECT_EQ(toNull.out, "");

    FifoReader reader(work() / "fifo");
    const ToolResult toFifo = Run(WithOutput(command, "to-fifo"));
    EXPECT_EQ(reader.Finish(), expected) << "through a link to a FIFO";
    EXPECT_EQ(toFifo.exitStatus, 0) << toFifo.err;

    // Nothing was replaced, and no temporary was left beside the links.
    EXPECT_EQ(Entries(work()), entries);
    EXPECT_EQ(fs::read_symlink(work() / "to-stdout"), "/dev/stdout");
    EXPECT_EQ(fs::read_symlink(work() / "to-null"), "/dev/null");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(work() / "fifo")));
  }
}

TEST_F(OutputStream, ALinkToAFileReplacesThatFileInItsOwnFolder) {
  fs::create_directories(work() / "elsewhere");
  fs::create_symlink("elsewhere/result", work() / "to-file");
  for (const Args& command : Commands()) {
    SCOPED_TRACE(command.front());
    const std::string expected = Reference(command);
    WriteFile(work() / "elsewhere/result", "old\r\n");
    const std::set<std::string> entries = Entries(work());

    const ToolResult result = Run(WithOutput(command, "to-file"));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(work() / "elsewhere/result"), expected);
    EXPECT_EQ(fs::read_symlink(work() / "to-file"), "elsewhere/result");
    EXPECT_EQ(Entries(work()), entries);
    EXPECT_EQ(Entries(work() / "elsewhere"), std::set<std::string>{"result"});
  }
}

TEST_F(OutputStream, ADanglingLinkOrALinkLoopIsAnError) {
  struct Case {
    const char* name;
    const char* expected;
  };
  fs::create_symlink("missing/result", work() / "dangling");
  fs::create_symlink("loop-b", work() / "loop-a");
  fs::create_symlink("loop-a", work() / "loop-b");
  const Case cases[] = {
      {"dangling", "is a symbolic link to missing/result, which does not exist"},
      {"loop-a", "too many levels of symbolic links"},
  };
  // Snapshot would follow the loop: the folder's entries, links unfollowed.
  const std::set<std::string> before = Entries(work());
  for (const Args& command : Commands()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command.front() + " -o " + c.name);
      EXPECT_TRUE(FailedWithOneLine(Run(WithOutput(command, c.name)), 1,
                                    {std::string(c.name) + ": cannot write: ", c.expected}));
      EXPECT_EQ(Entries(work()), before) << "a failed command changed the folder";
      EXPECT_EQ(fs::read_symlink(work() / "dangling"), "missing/result");
    }
  }
}

// The batch run's own files keep their rule: a link in a run file's place
// is replaced by the file, not followed, even a link to a stream.
TEST_F(OutputStream, TheBatchRunsOwnFilesReplaceALinkToAStream) {
  const fs::path output = dataRoot() / "outputs/LowPassOut.txt";
  fs::create_symlink("/dev/null", output);
  ASSERT_EQ(Run({"run"}).exitStatus, 0);
  EXPECT_FALSE(fs::is_symlink(output));
  EXPECT_TRUE(fs::is_regular_file(output));
  EXPECT_EQ(CountCrLfLines(ReadFile(output)), 11) << "N, then N+M+1 values";
}

}  // namespace
}  // namespace brindlevar::testing
