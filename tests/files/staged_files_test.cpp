// Staged files: every final name replaced or none, with the replaced files
// put back whatever rename fails; temporaries that are the files they were
// created as; permissions without privileges; and the interrupt cleanup.
#include "files/staged_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/interrupt_cleanup.h"
#include "support/run_tool.h"
#include "textio/text_value_writer.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

// Everything a commit could change about one name.
struct NameState {
  bool exists = false;
  bool isLink = false;
  std::string content;  // or the link's target
  ino_t inode = 0;
  mode_t mode = 0;
  bool operator==(const NameState&) const = default;
};

NameState StateOf(const std::string& path) {
  NameState state;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.isLink = S_ISLNK(info.st_mode);
  state.content = state.isLink ? fs::read_symlink(path).string() : ReadFile(path);
  state.inode = info.st_ino;
  state.mode = info.st_mode;
  return state;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

mode_t DefaultFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes text into a staged temporary the way the run does: by name, with
// the identity Stage recorded.
void WriteStaged(const StagedFiles& staged, const std::string& tempPath, const std::string& text) {
  const std::optional<FileIdentity> identity = staged.IdentityOf(tempPath);
  ASSERT_TRUE(identity.has_value()) << tempPath;
  TextValueWriter writer;
  writer.Open(tempPath.c_str(), *identity);
  writer.WriteString(text.c_str());
  writer.Close();
  ASSERT_FALSE(writer.Failed()) << std::strerror(writer.ErrorNumber());
}

// The rename onto one final name fails once; links may be refused, as for
// another user's file under protected_hardlinks.
struct Injected {
  std::string failTarget;
  int error = EBUSY;
  bool linksRefused = false;
};
Injected injected;

int InjectedRename(const char* from, const char* to) {
  if (!injected.failTarget.empty() && injected.failTarget == to &&
      std::string(from).find(".tmp-") != std::string::npos) {
    injected.failTarget.clear();
    errno = injected.error;
    return -1;
  }
  return ::rename(from, to);
}

int InjectedLink(const char* from, const char* to) {
  if (injected.linksRefused) {
    errno = EPERM;
    return -1;
  }
  return ::link(from, to);
}

// Two folders with five final names, three of them held by files of an
// earlier run (one of them read-only), two new.
class StagedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "a");
    fs::create_directory(dir_.path() / "b");
    finals_ = {dir_.File("a/one.txt"), dir_.File("a/two.txt"), dir_.File("b/three.txt"),
               dir_.File("a/four.txt"), dir_.File("b/five.txt")};
    WriteFile(finals_[0], "old one\r\n");
    WriteFile(finals_[2], "old three\r\n");
    WriteFile(finals_[3], "old four\r\n");
    fs::permissions(finals_[3], fs::perms::owner_read | fs::perms::group_read);
    saved_ = detail::gCommitCalls;
    detail::gCommitCalls = {InjectedRename, InjectedLink};
    injected = {};
  }
  void TearDown() override { detail::gCommitCalls = saved_; }

  std::vector<NameState> States() const {
    std::vector<NameState> states;
    for (const std::string& path : finals_) states.push_back(StateOf(path));
    return states;
  }
  std::set<std::string> AllNames() const {
    std::set<std::string> names = Names(dir_.path() / "a");
    for (const std::string& name : Names(dir_.path() / "b")) names.insert("b/" + name);
    return names;
  }
  // Stages every final name and writes "new <i>" into each temporary.
  void StageAll(StagedFiles& staged) {
    for (std::size_t i = 0; i < finals_.size(); ++i) {
      const std::string temp = staged.Stage(finals_[i]);
      ASSERT_FALSE(temp.empty()) << std::strerror(errno);
      WriteStaged(staged, temp, "new " + std::to_string(i));
    }
  }

  TempDir dir_;
  std::vector<std::string> finals_;
  detail::CommitCalls saved_{};
};

TEST_F(StagedFilesTest, CommitGivesEveryFileItsNameAndLeavesNothingElse) {
  const std::set<std::string> namesBefore = AllNames();
  StagedFiles staged;
  StageAll(staged);
  std::string failedPath;
  ASSERT_TRUE(staged.CommitAll(failedPath)) << failedPath << ": " << std::strerror(errno);
  for (std::size_t i = 0; i < finals_.size(); ++i) {
    EXPECT_EQ(ReadFile(finals_[i]), "new " + std::to_string(i) + "\r\n") << finals_[i];
  }
  std::set<std::string> expected = namesBefore;
  expected.insert({"two.txt", "b/five.txt"});
  EXPECT_EQ(AllNames(), expected) << "temporaries or backups left behind";
}

// Whichever rename fails, every final name ends as it was: the same file
// (inode), content and mode, or still absent; and no temporary or backup
// stays behind.
TEST_F(StagedFilesTest, AFailedRenameLeavesEveryFinalNameAsBefore) {
  for (const bool linksRefused : {false, true}) {
    for (std::size_t k = 0; k < finals_.size(); ++k) {
      SCOPED_TRACE((linksRefused ? "renamed aside, rename " : "linked, rename ") +
                   std::to_string(k + 1) + " fails");
      const std::vector<NameState> before = States();
      const std::set<std::string> namesBefore = AllNames();
      StagedFiles staged;
      StageAll(staged);
      injected = {finals_[k], EBUSY, linksRefused};
      std::string failedPath;
      EXPECT_FALSE(staged.CommitAll(failedPath));
      EXPECT_EQ(errno, EBUSY);
      EXPECT_EQ(failedPath, finals_[k]);
      EXPECT_TRUE(injected.failTarget.empty()) << "the rename was never tried";
      EXPECT_EQ(States(), before);
      EXPECT_EQ(AllNames(), namesBefore);
    }
  }
}

// A real refusal: an immutable file among the final names (root only, on a
// file system with the flag).
TEST_F(StagedFilesTest, AnImmutableFileLeavesEveryFinalNameAsBefore) {
  const std::string& locked = finals_[2];
  const int fd = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    close(fd);
    GTEST_SKIP() << "no file flags here: " << std::strerror(errno);
  }
  const int immutable = flags | FS_IMMUTABLE_FL;
  if (ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
    close(fd);
    GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
  }
  struct Unlock {
    int fd;
    int flags;
    ~Unlock() {
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
      close(fd);
    }
  } unlock{fd, flags};
  detail::gCommitCalls = saved_;  // nothing injected

  const std::vector<NameState> before = States();
  const std::set<std::string> namesBefore = AllNames();
  StagedFiles staged;
  StageAll(staged);
  std::string failedPath;
  EXPECT_FALSE(staged.CommitAll(failedPath));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(failedPath, locked);
  EXPECT_EQ(States(), before);
  EXPECT_EQ(AllNames(), namesBefore);
}

// A replaced regular file passes on its permission bits, never its set-id
// bits; a symbolic link passes on nothing, and what it points at is left
// alone.
TEST_F(StagedFilesTest, ReplacementKeepsPermissionsButNoPrivileges) {
  const std::string program = dir_.Write("program", "#!/bin/sh\n");
  ASSERT_EQ(chmod(program.c_str(), 04751), 0);
  struct Case {
    const char* name;
    std::function<void(const std::string& finalPath)> make;
    mode_t mode;
  };
  const Case cases[] = {
      {"set-id regular file",
       [&](const std::string& path) {
         WriteFile(path, "old\r\n");
         ASSERT_EQ(chmod(path.c_str(), 04751), 0);
       },
       0751},
      {"link to a set-id file", [&](const std::string& path) { fs::create_symlink(program, path); },
       DefaultFileMode()},
      {"no file", [](const std::string&) {}, DefaultFileMode()},
  };
  detail::gCommitCalls = saved_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string finalPath = dir_.File("a/replaced.txt");
    fs::remove(finalPath);
    c.make(finalPath);
    StagedFiles staged;
    const std::string temp = staged.Stage(finalPath);
    WriteStaged(staged, temp, "new");
    std::string failedPath;
    ASSERT_TRUE(staged.CommitAll(failedPath)) << std::strerror(errno);
    const NameState after = StateOf(finalPath);
    EXPECT_FALSE(after.isLink);
    EXPECT_EQ(after.content, "new\r\n");
    EXPECT_EQ(after.mode & 07777, c.mode) << std::oct << (after.mode & 07777);
  }
  EXPECT_EQ(StateOf(program).mode & 07777, 04751u);
  EXPECT_EQ(ReadFile(program), "#!/bin/sh\n");
}

// A name swapped in after Stage (a link to a victim, another file) is
// refused by the writer and by the commit, and the victim stays as it was.
TEST_F(StagedFilesTest, ATemporarySwappedForAnotherFileIsRefused) {
  struct Case {
    const char* name;
    bool asLink;
    int writerError;
  };
  const Case cases[] = {{"symbolic link to a victim", true, ESTALE},
                        {"hard link to a victim", false, ESTALE}};
  detail::gCommitCalls = saved_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = dir_.Write("victim.txt", "victim\n");
    const NameState finalBefore = StateOf(finals_[0]);
    StagedFiles staged;
    const std::string temp = staged.Stage(finals_[0]);
    ASSERT_FALSE(temp.empty());
    const std::optional<FileIdentity> identity = staged.IdentityOf(temp);
    ASSERT_TRUE(identity.has_value());
    struct stat info {};
    ASSERT_EQ(lstat(temp.c_str(), &info), 0);
    EXPECT_EQ(identity->inode, static_cast<std::uint64_t>(info.st_ino));
    fs::remove(temp);
    if (c.asLink) {
      fs::create_symlink(victim, temp);
    } else {
      fs::create_hard_link(victim, temp);
    }

    TextValueWriter writer;
    writer.Open(temp.c_str(), *identity);
    writer.WriteDouble(1);
    writer.Close();
    EXPECT_EQ(writer.ErrorNumber(), c.writerError);
    EXPECT_EQ(ReadFile(victim), "victim\n");

    std::string failedPath;
    EXPECT_FALSE(staged.CommitAll(failedPath));
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(failedPath, finals_[0]);
    EXPECT_EQ(StateOf(finals_[0]), finalBefore);
    EXPECT_EQ(ReadFile(victim), "victim\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << "the temporary name stays behind";
    EXPECT_EQ(staged.IdentityOf(temp), std::nullopt);
  }
}

// Every name the folder takes can be staged and committed, over an old file
// too: the hidden temporary and backup names are cut short to fit.
TEST(StagedFilesNames, NamesUpToTheFolderLimitAreCommitted) {
  TempDir dir;
  const long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 16);
  const auto limit = static_cast<std::size_t>(nameMax);
  for (const std::size_t length : {limit - 12, limit - 1, limit}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string path = dir.File(std::string(length, 'x'));
    for (const char* text : {"first", "second"}) {
      StagedFiles staged;
      const std::string temp = staged.Stage(path);
      ASSERT_FALSE(temp.empty()) << std::strerror(errno);
      WriteStaged(staged, temp, text);
      std::string failedPath;
      ASSERT_TRUE(staged.CommitAll(failedPath)) << failedPath << ": " << std::strerror(errno);
      EXPECT_EQ(ReadFile(path), std::string(text) + "\r\n");
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{fs::path(path).filename()});
    fs::remove(path);
  }
}

// ---------------------------------------------------------------------------
// Interrupt cleanup, each case in a child process of its own.

// Runs body in a child process and returns its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int cleanupPipe = -1;
void WriteA() { (void)!write(cleanupPipe, "a", 1); }
void WriteB() { (void)!write(cleanupPipe, "b", 1); }

TEST(InterruptCleanup, ActionsRunOnceInOrderThenTheSignalEndsTheProcess) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = InChild([&] {
      close(fds[0]);
      cleanupPipe = fds[1];
      signal(signalNumber, SIG_DFL);
      InstallCleanupSignalHandlers();
      RegisterInterruptCleanup(WriteA);
      RegisterInterruptCleanup(WriteB);
      RegisterInterruptCleanup(WriteA);
      raise(signalNumber);
      _exit(0);  // not reached
    });
    close(fds[1]);
    char text[8] = {};
    const ssize_t n = read(fds[0], text, sizeof text);
    close(fds[0]);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), "ab");
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
  }
}

// A signal that arrives once the renames have begun (here, as the first
// replaced file is linked aside or the first temporary renamed) lets the
// commit finish; it is dropped and the process goes on, as it would if the
// commit had ended a moment earlier. (One that arrives before, which stops
// the commit, is shown with the built tool: tests/cli/commit_crash_test.cpp.)
int signalToRaise = 0;
int LinkAfterASignal(const char* from, const char* to) {
  raise(signalToRaise);
  return ::link(from, to);
}
int RenameAfterASignal(const char* from, const char* to) {
  raise(signalToRaise);
  return ::rename(from, to);
}

TEST(InterruptCleanup, ASignalOnceTheRenamesHaveBegunLetsTheCommitFinish) {
  struct Case {
    const char* name;
    int signalNumber;
    bool atFirstLink;  // else at the first rename
  };
  const std::vector<Case> cases = {
      {"SIGINT at the first rename", SIGINT, false},
      {"SIGTERM at the first rename", SIGTERM, false},
      {"SIGHUP at the first link", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<std::string> finals = {dir.File("one.txt"), dir.File("two.txt")};
    for (const std::string& path : finals) WriteFile(path, "old\r\n");
    const int status = InChild([&] {
      signal(c.signalNumber, SIG_DFL);
      InstallCleanupSignalHandlers();
      StagedFiles staged;
      for (const std::string& path : finals) {
        const std::string temp = staged.Stage(path);
        if (temp.empty()) _exit(2);
        WriteStaged(staged, temp, "new");
      }
      signalToRaise = c.signalNumber;
      if (c.atFirstLink) {
        detail::gCommitCalls.link = LinkAfterASignal;
      } else {
        detail::gCommitCalls.rename = RenameAfterASignal;
      }
      std::string failedPath;
      const bool committed = staged.CommitAll(failedPath);
      // The signal is gone, not merely still held: lifting every block
      // would deliver it now.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      _exit(committed ? 3 : 4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    for (const std::string& path : finals) EXPECT_EQ(ReadFile(path), "new\r\n") << path;
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"one.txt", "two.txt"}));
  }
}

// A signal ends a run between staging and commit: its temporaries go, unless
// the signal was ignored when the process started (nohup).
TEST(InterruptCleanup, SignalRemovesTemporariesUnlessInheritedAsIgnored) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "ignored" : "default");
    TempDir dir;
    const int status = InChild([&] {
      signal(SIGHUP, ignored ? SIG_IGN : SIG_DFL);
      InstallCleanupSignalHandlers();
      StagedFiles staged;
      if (staged.Stage(dir.File("one.txt")).empty() || staged.Stage(dir.File("two.txt")).empty()) {
        _exit(2);
      }
      raise(SIGHUP);
      // Still alive: exit without the destructor's cleanup, so that only the
      // signal could have removed the temporaries.
      _exit(0);
    });
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(Names(dir.path()).size(), 2u);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
      EXPECT_EQ(Names(dir.path()), std::set<std::string>{});
    }
  }
}

// Past the file size limit a write fails with EFBIG instead of the process
// being killed by SIGXFSZ.
TEST(InterruptCleanup, WritingPastTheFileSizeLimitFailsInsteadOfKilling) {
  TempDir dir;
  const std::string path = dir.File("big.txt");
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    InstallCleanupSignalHandlers();
    const rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    TextValueWriter writer;
    writer.Open(path.c_str());
    for (int i = 0; i < 100; ++i) writer.WriteDouble(i);
    _exit(writer.ErrorNumber() == EFBIG ? 0 : 3);
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The tool started with SIGXFSZ at its default action (as from a shell with
// `ulimit -f`) reports the full file instead of dying silently.
TEST_F(DataFolder, FileSizeLimitIsReportedWhenSigxfszIsAtItsDefault) {
  WriteValidInputs();
  WriteParameters("400\n0.2\n0.1\n");
  const ToolResult result = RunTool(
      work(), {}, ChildSetup().WithLimits(Limits{1024, RLIM_INFINITY}).WithDefaultSigxfsz());
  EXPECT_NE(result.exitStatus, 128 + SIGXFSZ) << "killed by SIGXFSZ";
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos) << result.err;
  for (const auto& entry : fs::recursive_directory_iterator(work())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace brindlevar::testing
