// Runs the built brindlevar binary in a folder and captures what it did;
// the data-folder fixture the application tests share.
#ifndef BRINDLEVAR_TESTS_APP_RUN_TOOL_H
#define BRINDLEVAR_TESTS_APP_RUN_TOOL_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace brindlevar::testing {

struct ToolResult {
  int exitStatus = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// How long a run may take before it counts as hanging: long enough for a
// sanitizer build on a busy machine (120 s), or BRINDLEVAR_TEST_DEADLINE
// seconds for a machine slower still. Only a safety net: every wait on it
// waits for an event and passes as soon as that event comes.
std::chrono::seconds HangDeadline();

// What the child is allowed, set between fork and exec; infinity leaves a
// limit as the test runner had it.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;
  rlim_t addressSpace = RLIM_INFINITY;
};

// How the child is started, beyond its arguments.
struct ChildSetup {
  Limits limits;
  // Standard input: this file (empty: /dev/null), or, if stdinFd >= 0, that
  // descriptor (a pipe the test writes into).
  std::string stdinPath;
  int stdinFd = -1;
  // Standard error on this descriptor (a pseudo-terminal) instead of a file.
  int stderrFd = -1;
  // Standard output on this file (/dev/full, say), or, if stdoutFd >= 0,
  // that descriptor (a pipe, a file opened to append), instead of the
  // capture; the result's out is then empty.
  std::string stdoutPath;
  int stdoutFd = -1;
  // SIGXFSZ left at its default action (killing), as a shell with
  // `ulimit -f` starts a program, instead of ignored.
  bool defaultSigxfsz = false;
  // Set in the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Run as this user and group id (for a run without root's privileges);
  // -1 keeps the test runner's.
  int userId = -1;

  ChildSetup& WithLimits(const Limits& value) {
    limits = value;
    return *this;
  }
  ChildSetup& WithStdin(int fd) {
    stdinFd = fd;
    return *this;
  }
  ChildSetup& WithStdinFile(std::string path) {
    stdinPath = std::move(path);
    return *this;
  }
  ChildSetup& WithStderr(int fd) {
    stderrFd = fd;
    return *this;
  }
  ChildSetup& WithStdout(std::string path) {
    stdoutPath = std::move(path);
    return *this;
  }
  ChildSetup& WithStdoutFd(int fd) {
    stdoutFd = fd;
    return *this;
  }
  ChildSetup& WithDefaultSigxfsz() {
    defaultSigxfsz = true;
    return *this;
  }
  ChildSetup& WithEnvironment(std::string name, std::string value) {
    environment.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ChildSetup& AsUser(int id) {
    userId = id;
    return *this;
  }
};

struct ProcessResult {
  ToolResult tool;
  bool timedOut = false;
  long maxRssKiB = 0;
};

// The tool as a child process whose end the test can wait for, with a
// deadline, or bring about with a signal. The child starts with SIGINT,
// SIGTERM and SIGHUP at their defaults and none blocked, whatever the test
// runner's were, and with SIGXFSZ ignored (unless the setup asks for its
// default), so that a write beyond the file size limit fails with EFBIG
// instead of killing it.
class ToolProcess {
 public:
  ToolProcess(const std::filesystem::path& workingDir, const std::vector<std::string>& args,
              const ChildSetup& setup = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running();
  void Signal(int signalNumber) const;
  // Waits until the child has ended; past HangDeadline() it is killed and the
  // result says so.
  ProcessResult Wait();

 private:
  bool TryReap(int options);  // true while the child still runs

  TempDir capture_;  // the child's stdout and stderr
  pid_t pid_ = -1;
  bool reaped_ = false;
  ProcessResult result_;
};

ToolResult RunTool(const std::filesystem::path& workingDir, const std::vector<std::string>& args,
                   const ChildSetup& setup = {});

// Exit status `status`, nothing on standard output, and on standard error
// one line "brindlevar: ..." that holds every text of `expected` and no
// byte a terminal would act on; a usage error (status 2) adds the line that
// points at --help.
::testing::AssertionResult FailedWithOneLine(const ToolResult& result, int status,
                                             const std::vector<std::string>& expected);

// The user id nobody, for runs that must not have root's privileges.
inline constexpr int kNobody = 65534;
// The id of a process that has ended and been reaped: no process has it,
// until the system hands it out again.
pid_t DeadProcessId();

// Lines ended by CR LF; fails the calling test through the return value (-1)
// if a line end is not CR LF.
long CountCrLfLines(const std::string& content);
// Every entry of a folder, recursively, with its content: to show that a
// failed run changed nothing.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::filesystem::path& folder);
// True once a temporary the tool stages beside its outputs in folder holds
// data: a run is writing, and a signal sent now reaches it mid-write.
bool TemporaryHasData(const std::filesystem::path& folder);

inline const std::array<std::string, 5> kKernelNames = {"LowPass", "LowPass2", "HighPass", "Notch",
                                                        "BandPass"};

// A data folder with its three sub-folders, "C:/Brindlevar/" inside a fresh
// working folder (the default data folder, a relative path on Linux).
class DataFolder : public ::testing::Test {
 protected:
  std::filesystem::path work() const { return temp_.path(); }
  std::filesystem::path dataRoot() const { return temp_.path() / "C:" / "Brindlevar"; }

  void SetUp() override {
    for (const char* sub : {"inputs", "kernels", "outputs"}) {
      std::filesystem::create_directories(dataRoot() / sub);
    }
  }
  void WriteParameters(const std::string& text) {
    WriteFile(dataRoot() / "inputs/Kernel.ker", text);
  }
  void WriteWave(const std::string& text) { WriteFile(dataRoot() / "inputs/inputwave.txt", text); }
  void WriteValidInputs() {
    WriteParameters("4\n0.2\n0.1\n0\n1\n");
    WriteWave("5\n1\n-2\n3.5\n0\n0.25\n1e-3\n");
  }
  // Old kernel and output files that a failed run must leave as they are.
  void WriteOldResults() {
    for (const std::string& name : kKernelNames) {
      WriteFile(dataRoot() / "kernels" / (name + ".txt"), "old kernel " + name + "\r\n");
      WriteFile(dataRoot() / "outputs" / (name + "Out.txt"), "old output " + name + "\r\n");
    }
    WriteFile(work() / "TempFile.txt", "old scratch\r\n");
  }
  ToolResult Run(const std::vector<std::string>& args = {}) { return RunTool(work(), args); }

  TempDir temp_;
};

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_APP_RUN_TOOL_H
