/*
 * Runs the tool as a child process, collects its exit status, output and peak memory, and offers
 * helpers to judge the result and the files left behind. The ToolProcess constructor forks; the
 * child sets up its descriptors, user, signals and limits and then becomes the tool. The parent
 * asks after it through TryReap, called by Running and Wait, and `reaped_` records that the child
 * has been collected. Output goes to files in the capture folder unless the setup redirects it,
 * and Wait reads them at the end.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace brindlevar::testing {

namespace fs = std::filesystem;

std::chrono::seconds HangDeadline() {
  // atol gives 0 for text that is no number, so an unset, malformed or negative value all lead to
  // 120 seconds.
  const char* text = std::getenv("BRINDLEVAR_TEST_DEADLINE");
  const long seconds = text != nullptr ? std::atol(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

ToolProcess::ToolProcess(const fs::path& workingDir, const std::vector<std::string>& args,
                         const ChildSetup& setup) {
  const Limits& limits = setup.limits;
  const fs::path outPath = capture_.path() / "stdout";
  const fs::path errPath = capture_.path() / "stderr";
  std::string binary = BRINDLEVAR_BINARY;
  if (setup.userId >= 0) {
    // The other user may not reach the build folder (a clone in root's
    // home, mode 0700): it runs a copy from a folder it can reach.
    const fs::path copy = capture_.path() / "brindlevar";
    fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
    const auto readAndRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(copy, readAndRun);
    // Search permission alone lets the other user reach the copy by its path, without being able
    // to list the folder.
    fs::permissions(capture_.path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    binary = copy.string();
  }
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argvStrings, which must not change from here until execv.
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    const int out = setup.stdoutFd >= 0 ? setup.stdoutFd
                                        : open(setup.stdoutPath.empty() ? outPath.c_str()
                                                                        : setup.stdoutPath.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = setup.stderrFd >= 0 ? setup.stderrFd
                                        : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in =
        setup.stdinFd >= 0
            ? setup.stdinFd
            : open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
    // The files are opened before chdir, so relative redirect paths start from the test's own
    // folder. _exit skips the exit handlers and stdio buffers inherited from the test process,
    // which would otherwise run or be flushed twice.
    if (out < 0 || err < 0 || in < 0 || chdir(workingDir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    if (setup.userId >= 0) {
      const gid_t group = static_cast<gid_t>(setup.userId);
      // Groups go first: once setuid has given up root, the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
          setuid(static_cast<uid_t>(setup.userId)) != 0) {
        _exit(125);
      }
    }
    // An ignored signal stays ignored across execv, so a write beyond the file size limit fails
    // with an error instead of killing the tool.
    signal(SIGXFSZ, setup.defaultSigxfsz ? SIG_DFL : SIG_IGN);
    // Ignored signals and the signal mask pass through execv too; without this reset a test run
    // started under nohup would hand the tool an ignored SIGHUP.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_FSIZE, limits.fileSize}, std::pair{RLIMIT_AS, limits.addressSpace}}) {
      const rlimit limit{value, value};
      if (value != RLIM_INFINITY && setrlimit(resource, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
}

// Covers a test that leaves early, say through a failed ASSERT: neither a running tool nor a
// zombie remains.
ToolProcess::~ToolProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The call that finds the child ended also collects it and stores its status, which a later Wait
// returns.
bool ToolProcess::Running() {
  if (reaped_) return false;
  return TryReap(WNOHANG);
}

// Meant for a child not yet reaped; afterwards the system may give its id to another process.
void ToolProcess::Signal(int signalNumber) const { kill(pid_, signalNumber); }

ProcessResult ToolProcess::Wait() {
  const auto deadline = std::chrono::steady_clock::now() + HangDeadline();
  while (!reaped_) {
    if (!TryReap(WNOHANG)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      // Blocks until the kill has taken effect. The exit status is then normally 128 + 9 = 137,
      // and timedOut tells it from a kill by someone else.
      TryReap(0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result_.tool.out = ReadFile(capture_.path() / "stdout");
  result_.tool.err = ReadFile(capture_.path() / "stderr");
  return result_;
}

// Returns true while the child runs. With WNOHANG, wait4 gives 0 at once for a running child; with
// 0 it waits for the end. A failed wait4 also counts as reaped, so that Wait cannot loop forever.
bool ToolProcess::TryReap(int options) {
  int status = 0;
  rusage usage{};
  const pid_t done = wait4(pid_, &status, options, &usage);
  if (done == 0) return true;
  reaped_ = true;
  if (done < 0) return false;
  // As in a shell, death by signal n becomes 128 + n: SIGTERM, 15, gives 143.
  result_.tool.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_.maxRssKiB = usage.ru_maxrss;
  return false;
}

ToolResult RunTool(const fs::path& workingDir, const std::vector<std::string>& args,
                   const ChildSetup& setup) {
  ToolProcess process(workingDir, args, setup);
  return process.Wait().tool;
}

::testing::AssertionResult FailedWithOneLine(const ToolResult& result, int status,
                                             const std::vector<std::string>& expected) {
  const std::string& err = result.err;
  const std::size_t lines = static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n'));
  const std::string first = err.substr(0, err.find('\n'));
  auto failure = [&](const std::string& what) {
    return ::testing::AssertionFailure() << what << "; exit status " << result.exitStatus
                                         << ", stderr: " << ::testing::PrintToString(err);
  };
  if (result.exitStatus != status) return failure("exit status not " + std::to_string(status));
  if (!result.out.empty()) return failure("stdout: " + ::testing::PrintToString(result.out));
  // Status 2 adds a hint line below the message. As the text must end in a newline, the number of
  // newlines is the number of lines.
  if (err.empty() || err.back() != '\n' || lines != (status == 2 ? 2u : 1u)) {
    return failure("not " + std::string(status == 2 ? "two lines" : "one line"));
  }
  if (status == 2 && err.find("\nTry 'brindlevar --help'") == std::string::npos) {
    return failure("no hint line");
  }
  if (first.rfind("brindlevar: ", 0) != 0) return failure("not a brindlevar message");
  if (std::any_of(err.begin(), err.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes;
        // the cast lets UTF-8 text pass.
        const auto byte = static_cast<unsigned char>(c);
        return byte != '\n' && (byte < 0x20 || byte == 0x7f);
      })) {
    return failure("control bytes in the message");
  }
  for (const std::string& text : expected) {
    if (first.find(text) == std::string::npos) return failure("no '" + text + "' in the message");
  }
  return ::testing::AssertionSuccess();
}

// The number of lines if each ends in CR LF, otherwise -1: "1\r\n2\r\n" gives 2, "1\r\n2" gives
// -1, and empty content gives 0.
long CountCrLfLines(const std::string& content) {
  long lines = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') {
      if (i == 0 || content[i - 1] != '\r') return -1;
      ++lines;
    }
  }
  if (!content.empty() && content.back() != '\n') return -1;
  return lines;
}

std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries.emplace_back(name, entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>");
  }
  // Directory iteration has no fixed order; sorted, two snapshots are equal when names and
  // contents are.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool TemporaryHasData(const fs::path& folder) {
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop and so false, not an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos &&
        entry.is_regular_file(error) && entry.file_size(error) > 0) {
      return true;
    }
  }
  return false;
}

pid_t DeadProcessId() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Until it is waited for, the ended child is a zombie and its id still counts as in use.
  // Afterwards the id is free, but the system may give it out again.
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace brindlevar::testing
