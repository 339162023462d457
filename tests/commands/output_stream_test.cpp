// Outputs that are streams (a FIFO, a character device such as /dev/null,
// the tool's own standard output through /dev/stdout) are written into as
// they are, never replaced; a block device is refused; a symbolic link to a
// regular file is followed, and that file is replaced; a dangling link or a
// link loop is an error. An audio file a stream cannot take as it goes
// reaches it whole, or not at all; a closed pipe is a write failure; an
// output that is the input file, by a name or through a redirection, is
// refused. Every device here is reached through a link or a node in the
// test's own folder, so the machine's /dev is never at risk should the tool
// replace what it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

Args Concat(Args first, const Args& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A failed command: `status`, nothing on standard output, and one line
// naming what is wrong (a usage error adds the line that points at --help).
::testing::AssertionResult Refused(const ToolResult& result, int status, const std::string& text) {
  const std::size_t lines =
      static_cast<std::size_t>(std::count(result.err.begin(), result.err.end(), '\n'));
  if (result.exitStatus == status && result.out.empty() && lines == (status == 2 ? 2u : 1u) &&
      result.err.rfind("brindlevar: ", 0) == 0 &&
      result.err.substr(0, result.err.find('\n')).find(text) != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "exit status " << result.exitStatus << ", stderr "
                                       << ::testing::PrintToString(result.err) << ", expected "
                                       << status << " and '" << text << "'";
}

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
    fs::create_symlink("/dev/zero", work() / "to-zero");
    fs::create_symlink("fifo", work() / "to-fifo");
    fs::create_directories(tmp());
  }

  // The test's own files and the data folder, byte for byte; the links to
  // devices and the FIFO are left alone.
  std::vector<std::pair<std::string, std::string>> Contents() const {
    auto entries = Snapshot(dataRoot());
    for (const auto& entry : fs::directory_iterator(work())) {
      if (fs::is_regular_file(fs::symlink_status(entry.path()))) {
        entries.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
      }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // The folder the tool's private files go to (TMPDIR): empty again after
  // every run.
  fs::path tmp() const { return work() / "tmp"; }
  ToolResult RunIn(const Args& args, ChildSetup setup = {}) {
    return RunTool(work(), args, setup.WithEnvironment("TMPDIR", tmp().string()));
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

// A character device is a stream like a pipe: /dev/zero takes the output
// as /dev/null does. A block device is refused before anything is written:
// the tool writes no disk raw and replaces no device node with a file.
TEST_F(OutputStream, ACharacterDeviceIsWrittenIntoAndABlockDeviceIsRefused) {
  // As root a node of an unassigned block major (240, for local use) shows
  // the rule with no disk behind it; otherwise a link to one in /dev, which
  // an unprivileged user cannot write anyway.
  const fs::path disk = work() / "disk";
  if (mknod(disk.c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
      if (entry.is_block_file(error)) {
        fs::create_symlink(entry.path(), disk);
        break;
      }
    }
  }
  if (!fs::exists(fs::symlink_status(disk))) GTEST_SKIP() << "no block device to link to";
  for (const Args& command : Commands()) {
    SCOPED_TRACE(command.front());
    const ToolResult toZero = Run(WithOutput(command, "to-zero"));
    EXPECT_EQ(toZero.exitStatus, 0) << toZero.err;
    const auto before = Contents();
    EXPECT_TRUE(Refused(Run(WithOutput(command, "disk")), 2, "disk: is a block device"));
    EXPECT_TRUE(Contents() == before) << "a refused command changed a file";
  }
  EXPECT_TRUE(fs::is_block_file(disk) || fs::is_symlink(disk)) << "the node was replaced";
}

// WAV, FLAC and AIFF are completed in their headers once every sample is
// written: into a pipe or a FIFO they are staged in a private file and
// copied whole, the very bytes a file would get. Ogg, raw floats and NumPy
// (text too, see above) go as they are made. A refusal writes nothing into the stream, and
// the private file is gone, however the command ends.
TEST_F(OutputStream, AStreamGetsAWholeFileOrNothing) {
  std::string wave = "3999\n";
  for (int i = 0; i < 4000; ++i) wave += std::to_string(0.5 * std::sin(0.01 * i)) + "\n";
  WriteFile(work() / "long.txt", wave);
  WriteFile(work() / "long.csv", "a\n0.5\n0.25\n");
  WriteFile(work() / "one.txt", "1\n");
  struct Case {
    const char* format;
    const char* input;
    int status;
    const char* message;  // for a refusal
    bool sameBytes;       // Ogg's stream serial number is random
  };
  const Case cases[] = {
      {"wav", "long.txt", 0, "", true},
      {"flac", "long.txt", 0, "", true},
      {"aiff", "long.txt", 0, "", true},
      {"ogg", "long.txt", 0, "", false},
      {"npy", "long.txt", 0, "", true},
      {"f32", "long.txt", 0, "", true},
      {"npy", "long.csv", 2, "needs its number of frames up front", false},
  };
  const Args reread = {"filter", "--kernel", "one.txt", "--out-format", "text", "-o", "-", "-i"};
  for (const Case& c : cases) {
    const std::string extension = std::string(".") + c.format;
    const Args command = {"filter", "--kernel", "kernel.txt",   "--rate", "8000",
                          "-i",     c.input,    "--out-format", c.format, "-o"};
    for (const char* output : {"-", "to-fifo"}) {
      SCOPED_TRACE(std::string(c.format) + " from " + c.input + " into " + output);
      FifoReader reader(work() / "fifo");
      const ToolResult result =
          RunIn(WithOutput(command, output),
                output == std::string("-") ? ChildSetup().WithStdout((work() / "fifo").string())
                                           : ChildSetup());
      const std::string streamed = reader.Finish();
      EXPECT_EQ(fs::is_empty(tmp()), true) << "a private file was left in TMPDIR";
      if (c.status != 0) {
        EXPECT_TRUE(Refused(result, c.status, c.message));
        EXPECT_EQ(streamed, "") << "a refused command wrote into the stream";
        continue;
      }
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      ASSERT_EQ(RunIn(WithOutput(command, "file" + extension)).exitStatus, 0);
      const std::string file = ReadFile(work() / ("file" + extension));
      if (c.sameBytes) {
        EXPECT_TRUE(streamed == file) << "not the bytes of a file output";
      }
      WriteFile(work() / ("streamed" + extension), streamed);
      Args readStreamed = reread;
      Args readFile = reread;
      readStreamed.push_back("streamed" + extension);
      readFile.push_back("file" + extension);
      const ToolResult back = RunIn(readStreamed);
      EXPECT_EQ(back.exitStatus, 0) << back.err;
      EXPECT_EQ(back.out, RunIn(readFile).out);
    }
  }
}

// The private file is made under TMPDIR; when that folder cannot be used,
// the command says where it tried, and the stream gets nothing.
TEST_F(OutputStream, AStagedStreamNamesAnUnusableTmpdir) {
  const fs::path gone = work() / "gone";
  FifoReader reader(work() / "fifo");
  const ToolResult result = RunTool(work(),
                                    {"filter", "--kernel", "kernel.txt", "-i", "wave.txt", "--rate",
                                     "8000", "--out-format", "flac", "-o", "to-fifo"},
                                    ChildSetup().WithEnvironment("TMPDIR", gone.string()));
  EXPECT_EQ(reader.Finish(), "");
  EXPECT_TRUE(Refused(result, 1, "to-fifo: cannot create a temporary file in " + gone.string()));
}

// A reader that closed its end of the pipe before the output came: the
// write fails like any other, and the command removes what it staged and
// says so in one line, instead of being killed by SIGPIPE.
TEST_F(OutputStream, AClosedPipeIsAWriteFailureThatLeavesNothing) {
  WriteOldResults();
  std::vector<Args> commands;
  for (const Args& command : Commands()) commands.push_back(WithOutput(command, "to-stdout"));
  commands.push_back({"filter", "--kernel", "kernel.txt", "-i", "wave.txt", "--rate", "8000",
                      "--out-format", "flac", "-o", "-"});
  commands.push_back({"--help"});
  const auto before = Contents();
  for (const Args& command : commands) {
    SCOPED_TRACE(command.front() + " " + command.back());
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const ToolResult result = RunIn(command, ChildSetup().WithStdoutFd(ends[1]));
    close(ends[1]);
    EXPECT_TRUE(Refused(result, 1, "cannot write: Broken pipe"));
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_TRUE(Contents() == before) << "a failed command changed the folder";
  }
}

// Standard input and standard output are compared with the files a command
// reads and writes by identity, as named files are: a redirection from the
// output file, or one appending to the input file, is refused before
// anything is read, and the file stays as it was. A regular file that is
// neither is a plain input or output.
TEST_F(OutputStream, StandardInputOrOutputThatIsTheInputFileIsRefused) {
  ASSERT_EQ(
      Run({"filter", "--kernel", "kernel.txt", "-i", "wave.txt", "-o", "wave.npy"}).exitStatus, 0);
  struct Case {
    Args args;
    const char* stdinFile;   // empty: /dev/null
    const char* stdoutFile;  // appended to; empty: the capture
    const char* message;     // empty: the command succeeds
  };
  const Args filter = {"filter", "--kernel", "kernel.txt"};
  const Case cases[] = {
      {Concat(filter, {"-i", "-", "-o", "wave.txt"}), "wave.txt", "",
       "standard input: input file is output file wave.txt"},
      {Concat(filter, {"--in-format", "npy", "-i", "-", "-o", "wave.npy"}), "wave.npy", "",
       "standard input: input file is output file wave.npy"},
      {Concat(filter, {"-i", "/dev/stdin", "-o", "wave.txt"}), "wave.txt", "",
       "/dev/stdin: input file is output file wave.txt"},
      {Concat(filter, {"-i", "wave.txt", "-o", "-"}), "", "wave.txt",
       "wave.txt: input file is output file standard output"},
      {Concat(filter, {"-i", "wave.txt", "--no-count", "-o", "-"}), "", "wave.txt",
       "wave.txt: input file is output file standard output"},
      {Concat(filter, {"-i", "wave.txt", "-o", "to-stdout"}), "", "wave.txt",
       "wave.txt: input file is output file to-stdout"},
      {Concat(filter, {"-i", "-", "-o", "-"}), "wave.txt", "wave.txt",
       "standard input: input file is output file standard output"},
      {Concat(filter, {"-i", "wave.txt", "-o", "-"}), "", "kernel.txt",
       "kernel.txt: input file is output file standard output"},
      {{"plot", "kernel.txt", "-o", "-"},
       "",
       "kernel.txt",
       "kernel.txt: input file is output file standard output"},
      {{"run", "--plot=to-stdout"},
       "",
       "C:/Brindlevar/inputs/inputwave.txt",
       "inputwave.txt: input file is output file to-stdout"},
      {Concat(filter, {"-i", "-", "-o", "other.txt"}), "wave.txt", "", ""},
      {Concat(filter, {"-i", "wave.txt", "-o", "-"}), "", "other.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " < " + c.stdinFile + " >> " + c.stdoutFile);
    WriteFile(work() / "other.txt", "");
    const auto before = Contents();
    ChildSetup setup;
    if (*c.stdinFile != '\0') setup.WithStdinFile((work() / c.stdinFile).string());
    int out = -1;
    if (*c.stdoutFile != '\0') {
      out = open((work() / c.stdoutFile).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(out, 0);
      setup.WithStdoutFd(out);
    }
    const ToolResult result = RunIn(c.args, setup);
    if (out >= 0) close(out);
    if (*c.message == '\0') {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      continue;
    }
    EXPECT_TRUE(Refused(result, 2, c.message));
    EXPECT_TRUE(Contents() == before) << "a refused command changed a file";
  }
}

}  // namespace
}  // namespace brindlevar::testing
