// One run at a time per folder: a second holder, in this process or
// another, fails at once and names the folder as it was given.
#include "files/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_path.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"kernels", "outputs", "other"})
      fs::create_directory(dir_.path() / name);
  }
  std::string Folder(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

// The locks belong to an open file description, so a second FolderLock in
// the same process conflicts just as another process would.
TEST_F(FolderLockTest, ASecondHolderFailsAtOnceAndNamesTheFolder) {
  FolderLock first;
  ASSERT_TRUE(first.Acquire({Folder("kernels"), Folder("outputs")}).ok());

  FolderLock second;
  const std::string named = Folder("outputs") + "/";
  const FolderLockResult busy = second.Acquire({Folder("other"), named});
  EXPECT_TRUE(busy.busy());
  EXPECT_EQ(busy.folder, named);
  EXPECT_EQ(busy.message, named + ": another run is using this folder");

  // All or nothing: the folder locked before the failure was let go.
  FolderLock third;
  EXPECT_TRUE(third.Acquire({Folder("other")}).ok());

  first.Release();
  EXPECT_TRUE(second.Acquire({named}).ok());
}

// Without one lock per folder, a folder named twice would conflict with its
// own first lock.
TEST_F(FolderLockTest, AFolderUnderSeveralNamesIsLockedOnce) {
  fs::create_directory_symlink(Folder("outputs"), Folder("link"));
  const std::vector<std::string> names = {Folder("outputs"), Folder("link"),
                                          Folder("outputs") + "/", Folder("kernels/../outputs/.")};
  FolderLock lock;
  const FolderLockResult result = lock.Acquire(names);
  ASSERT_TRUE(result.ok()) << result.message;
  for (const std::string& name : names) {
    FolderLock other;
    EXPECT_TRUE(other.Acquire({name}).busy()) << name;
  }
}

TEST_F(FolderLockTest, AnotherProcessHoldingTheLockIsSeen) {
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(finish[1]);
    FolderLock lock;
    const char state = lock.Acquire({Folder("outputs")}).ok() ? 'L' : 'F';
    (void)!write(ready[1], &state, 1);
    char ignored;
    (void)!read(finish[0], &ignored, 1);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(finish[0]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');

  FolderLock lock;
  EXPECT_TRUE(lock.Acquire({Folder("kernels"), Folder("outputs")}).busy());
  close(finish[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  // The lock ends with the process that held it.
  EXPECT_TRUE(lock.Acquire({Folder("kernels"), Folder("outputs")}).ok());

  // And the other way round: the child finds this process's lock.
  const pid_t second = fork();
  if (second == 0) {
    FolderLock childLock;
    _exit(childLock.Acquire({Folder("outputs")}).busy() ? 0 : 1);
  }
  waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// "" is the working folder, the folder of a bare file name.
TEST_F(FolderLockTest, TheWorkingFolderIsNamedDotSlash) {
  FolderLock first;
  ASSERT_TRUE(first.Acquire({"."}).ok());
  FolderLock second;
  const FolderLockResult busy = second.Acquire({""});
  EXPECT_TRUE(busy.busy());
  EXPECT_EQ(busy.message, "./: another run is using this folder");
}

TEST_F(FolderLockTest, AFolderThatCannotBeOpenedIsReported) {
  const std::string file = dir_.Write("plain.txt", "x");
  struct Case {
    std::string folder;
    int error;
  };
  const Case cases[] = {{Folder("missing"), ENOENT}, {file, ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    FolderLock lock;
    const FolderLockResult result = lock.Acquire({Folder("kernels"), c.folder});
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(result.busy());
    EXPECT_EQ(result.message, c.folder + ": cannot lock the folder: " + std::strerror(c.error));
    FolderLock other;
    EXPECT_TRUE(other.Acquire({Folder("kernels")}).ok()) << "a lock was kept after the failure";
  }
}

TEST_F(FolderLockTest, AcquireOnAHolderFails) {
  FolderLock lock;
  ASSERT_TRUE(lock.Acquire({Folder("kernels")}).ok());
  EXPECT_EQ(lock.Acquire({Folder("outputs")}).error, EBUSY);
  FolderLock other;
  EXPECT_TRUE(other.Acquire({Folder("outputs")}).ok()) << "the failed Acquire locked a folder";
}

// Only those who may write the folder may open its lock file, and a user
// who may only read it can open it for no lock at all: a read lock would
// block a run as a write lock does.
TEST_F(FolderLockTest, TheLockFileGrantsAccessExactlyToWhoMayWriteTheFolder) {
  struct Case {
    mode_t folder;
    mode_t lockFile;
  };
  const Case cases[] = {{0755, 0600}, {0700, 0600}, {0775, 0660}, {01777, 0666}, {0757, 0606}};
  const mode_t mask = umask(0077);  // the creator's umask does not narrow it
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder));
    ASSERT_EQ(chmod(Folder("outputs").c_str(), c.folder), 0);
    FolderLock lock;
    ASSERT_TRUE(lock.Acquire({Folder("outputs")}).ok());
    struct stat info {};
    ASSERT_EQ(lstat(FolderLockFile(Folder("outputs")).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.lockFile);
    lock.Release();
    EXPECT_FALSE(fs::exists(FolderLockFile(Folder("outputs")))) << "the lock file stays";
  }
  umask(mask);
  fs::permissions(Folder("outputs"), fs::perms::owner_all);
}

// What a run killed while holding the lock left behind is taken as it is;
// what somebody else put under the lock file's name is never followed or
// used, and the message names it.
TEST_F(FolderLockTest, ALeftoverLockFileIsTakenAndAnythingElseRefused) {
  const std::string lockFile = FolderLockFile(Folder("outputs"));
  WriteFile(lockFile, "");
  FolderLock lock;
  EXPECT_TRUE(lock.Acquire({Folder("outputs")}).ok());
  lock.Release();

  const std::string target = dir_.Write("target.txt", "kept");
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, const std::string& target);
  };
  const Case cases[] = {
      {"link",
       [](const std::string& path, const std::string& to) { fs::create_symlink(to, path); }},
      {"fifo", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
      {"folder", [](const std::string& path, const std::string&) { fs::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(lockFile, target);
    FolderLock refused;
    const FolderLockResult result = refused.Acquire({Folder("kernels"), Folder("outputs")});
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.busy());
    EXPECT_EQ(result.message, lockFile +
                                  ": cannot lock the folder: the lock file's name holds "
                                  "something that is not a regular file; remove it");
    EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile))) << "the planted name was removed";
    fs::remove(lockFile);
  }
  EXPECT_EQ(ReadFile(target), "kept");
}

// A lock on the folder itself, which anybody who may read the folder can
// take, stops no run.
TEST_F(FolderLockTest, ALockOnTheFolderItselfDoesNotBlock) {
  const int folder = open(Folder("outputs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  FolderLock lock;
  EXPECT_TRUE(lock.Acquire({Folder("outputs")}).ok());
  close(folder);
}

TEST(FolderOfFile, KeepsTheFolderAsWritten) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {{"C:/Brindlevar/kernels/LowPass.txt", "C:/Brindlevar/kernels/"},
                        {"TempFile.txt", ""},
                        {"/abs.txt", "/"},
                        {"a//b.txt", "a//"}};
  for (const Case& c : cases) EXPECT_EQ(FolderOfFile(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace brindlevar
