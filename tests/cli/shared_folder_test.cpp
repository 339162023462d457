// Folders that several users share: what one user leaves there never costs
// another user a file, and nobody who may not write a folder can stop the
// runs that write into it. Another user is the user nobody, so most cases
// need root to set them up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/folder_lock.h"
#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

// A sticky folder everyone may write into, like /tmp, inside the test's
// working folder. Runs as nobody need root, and a temporary folder that
// others may pass through (the system's own is; a private TMPDIR is left
// as it is, and those cases are skipped).
class SharedFolder : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    struct stat parent {};
    asNobody_ = geteuid() == 0 && stat(work().parent_path().c_str(), &parent) == 0 &&
                (parent.st_mode & S_IXOTH) != 0;
    fs::permissions(work(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(shared());
    ASSERT_EQ(chmod(shared().c_str(), 01777), 0);
  }
  fs::path shared() const { return work() / "shared"; }
  bool asNobody_ = false;
  ToolResult DesignInto(const fs::path& folder, int user) {
    return RunTool(work(),
                   {"design", "lowpass", "--length", "4", "--cutoff", "0.1", "-o",
                    (folder / "lp.txt").string()},
                   ChildSetup().AsUser(user));
  }
};

// Each row a file somebody left in the shared folder, and a command run
// there by root or by nobody: only the runner's own marked leftovers of a
// dead process go; root never removes nobody's file, whatever its name.
TEST_F(SharedFolder, ACommandRemovesOnlyItsUsersOwnLeftovers) {
  if (!asNobody_) GTEST_SKIP() << "needs root to act as two users";
  const std::string dead = std::to_string(DeadProcessId());
  struct Case {
    std::string name;
    int owner;
    int runner;
    bool goes;
  };
  const std::vector<Case> cases = {
      {".bashrc.old-2023-12", 0, 0, false},
      {".thesis.old-31337-2", kNobody, 0, false},
      {".thesis~brindlevar.old-" + dead + "-2", kNobody, 0, false},
      {".lp.txt~brindlevar.tmp-" + dead + "-7", kNobody, 0, false},
      {".lp.txt~brindlevar.tmp-" + dead + "-8", 0, 0, true},
      {".lp.txt~brindlevar.tmp-" + dead + "-9", 0, kNobody, false},
      {".lp.txt~brindlevar.tmp-" + dead + "-10", kNobody, kNobody, true},
      {".notes.tmp-" + dead + "-1", kNobody, kNobody, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.runner == 0 ? ", run by root" : ", run by nobody"));
    const fs::path path = shared() / c.name;
    WriteFile(path, "precious\n");
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(c.owner), static_cast<gid_t>(c.owner)), 0);
    const ToolResult r = DesignInto(shared(), c.runner);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(!fs::exists(path), c.goes);
    fs::remove(path);
    fs::remove(shared() / "lp.txt");
  }
}

// Another user's record may be a real one (that user's command killed
// while it replaced files here): what its commit left is kept for that
// user's next command, this user's own files among them.
TEST_F(SharedFolder, AnotherUsersRecordKeepsItsCommitsFiles) {
  if (!asNobody_) GTEST_SKIP() << "needs root to act as two users";
  const std::string dead = std::to_string(DeadProcessId());
  const fs::path record = shared() / (".brindlevar-commit-" + dead + "-5");
  const fs::path backup = shared() / (".out.txt~brindlevar.old-" + dead + "-2");
  const fs::path temporary = shared() / (".out.txt~brindlevar.tmp-" + dead + "-1");
  WriteFile(record, "brindlevar commit record 1\n");
  ASSERT_EQ(chown(record.c_str(), kNobody, kNobody), 0);
  WriteFile(backup, "the only copy\n");
  WriteFile(temporary, "nobody's new file\n");
  const ToolResult r = DesignInto(shared(), -1);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const fs::path& path : {record, backup, temporary}) EXPECT_TRUE(fs::exists(path)) << path;
}

// Record names planted for the process ids about to be used and the first
// counts (links, owned by nobody) stop no commit, root's or nobody's, and
// are left as they are. (Taking the very names a commit tries is shown in
// the files tests, where the next name is known.)
TEST_F(SharedFolder, PlantedRecordNamesStopNoCommit) {
  std::ifstream lastPidFile("/proc/sys/kernel/ns_last_pid");
  long lastPid = 0;
  if (!(lastPidFile >> lastPid)) GTEST_SKIP() << "no /proc/sys/kernel/ns_last_pid";
  const bool root = asNobody_;
  std::vector<fs::path> planted;
  for (long pid = lastPid + 1; pid <= lastPid + 200; ++pid) {
    for (const char* n : {"-0", "-1"}) {
      const fs::path path = shared() / (".brindlevar-commit-" + std::to_string(pid) + n);
      fs::create_symlink(work() / "victim.txt", path);
      if (root) {
        ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
      }
      planted.push_back(path);
    }
  }
  for (int i = 0; i < 5; ++i) {
    const ToolResult r = DesignInto(shared(), root && i % 2 == 1 ? kNobody : -1);
    ASSERT_EQ(r.exitStatus, 0) << "run " << i << ": " << r.err;
    fs::remove(shared() / "lp.txt");
  }
  for (const fs::path& path : planted) EXPECT_TRUE(fs::is_symlink(path)) << path;
  EXPECT_FALSE(fs::exists(work() / "victim.txt"));
}

// The old attack: a user who may only read outputs/ holds an exclusive
// flock on it, and cannot open the lock file a run holds, for reading (a
// read lock) or writing. The flock stops no batch run.
TEST_F(SharedFolder, AUserWhoMayOnlyReadAFolderCannotHoldItsLock) {
  if (!asNobody_) GTEST_SKIP() << "needs root to act as another user";
  WriteValidInputs();
  const fs::path outputs = dataRoot() / "outputs";
  ASSERT_EQ(chmod(outputs.c_str(), 0755), 0);
  for (const fs::path& folder : {dataRoot().parent_path(), dataRoot()}) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  // While a run holds it, the lock file exists: the reader tries that too.
  FolderLock running;
  ASSERT_TRUE(running.Acquire({outputs.string()}).ok());
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(ready[0]);
    close(finish[1]);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    const int folder = open(outputs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flocked = folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) == 0;
    const std::string lockFile = FolderLockFile(outputs.string());
    const bool lockFileRefused = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC) < 0 &&
                                 errno == EACCES &&
                                 open(lockFile.c_str(), O_RDWR | O_CLOEXEC) < 0 && errno == EACCES;
    const char state = flocked && lockFileRefused ? 'R' : 'F';
    (void)!write(ready[1], &state, 1);
    char ignored;
    (void)!read(finish[0], &ignored, 1);  // holds the flock until the parent is done
    _exit(0);
  }
  close(ready[1]);
  close(finish[0]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'R') << "the reader could not flock, or could open the lock file";
  running.Release();
  const ToolResult r = Run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(fs::exists(FolderLockFile(outputs.string())));
  close(finish[1]);
  close(ready[0]);
  waitpid(reader, nullptr, 0);
}

}  // namespace
}  // namespace brindlevar::testing
