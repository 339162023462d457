#include "files/staged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "commit_record.h"
#include "descriptors.h"
#include "files/file_path.h"
#include "files/interrupt_cleanup.h"

namespace brindlevar {

namespace detail {
CommitCalls gCommitCalls = {
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](const char* from, const char* to) { return ::link(from, to); },
};
}  // namespace detail

namespace {

bool Fail(std::string& failedPath, const std::string& path, int error) {
  failedPath = path;
  errno = error;
  return false;
}

bool WriteWhole(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// What the commit did to one final name, so that it can be undone.
struct StagedFiles::Replacement {
  enum class Previous {
    kNone,        // no file had the final name
    kLinked,      // the replaced file has a second name, backupPath
    kMovedAside,  // the replaced file was renamed to backupPath
  };
  Entry* entry = nullptr;
  Previous previous = Previous::kNone;
  std::string backupPath;
  // The name the replaced file is to be kept under, chosen before the
  // record is written so that the record can name it.
  std::string plannedBackup;
  bool renamed = false;
};

StagedFiles::~StagedFiles() { DiscardAll(); }

std::string StagedFiles::Stage(const std::string& finalPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath = detail::HiddenNameBeside(finalPath, detail::kTemporaryMark);
    // Claimed before the file exists, so that no moment leaves it behind.
    const std::size_t slot = AddRemovalOnInterrupt(tempPath, RemovalKind::kFile);
    if (slot == kNoRemovalSlot) return {};
    // O_EXCL: never follow or reuse a file someone else put there.
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      DropRemovalOnInterrupt(slot);
      if (error == EEXIST) continue;
      errno = error;
      return {};
    }
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    const int error = errno;
    close(fd);
    if (!known) {
      unlink(tempPath.c_str());
      DropRemovalOnInterrupt(slot);
      errno = error;
      return {};
    }
    entries_.push_back({finalPath, tempPath, slot, FileIdentity::Of(info)});
    return tempPath;
  }
  errno = EEXIST;
  return {};
}

std::optional<FileIdentity> StagedFiles::IdentityOf(const std::string& tempPath) const {
  for (const Entry& entry : entries_) {
    if (entry.tempPath == tempPath) return entry.identity;
  }
  return std::nullopt;
}

namespace {

#ifdef BRINDLEVAR_COMMIT_HOOKS
// Test builds only: BRINDLEVAR_TEST_COMMIT_STOP=k stops the process with
// SIGSTOP at the k-th point of its commit (counted from 0), after writing its
// process id into the file BRINDLEVAR_TEST_COMMIT_STOP_MARK names, so that a
// test can send a signal, or SIGKILL, at a moment of its choosing. The
// points: 0 once the records are written, before the check for a held
// signal; 1 to n before the i-th file is replaced; n + 1 after the last
// rename; n + 2 once the backups are gone, before the records go.
void CommitPoint() {
  static unsigned reached = 0;
  const unsigned point = reached++;
  const char* stopAt = std::getenv("BRINDLEVAR_TEST_COMMIT_STOP");
  if (stopAt == nullptr || std::to_string(point) != stopAt) return;
  if (const char* mark = std::getenv("BRINDLEVAR_TEST_COMMIT_STOP_MARK")) {
    const std::string pid = std::to_string(getpid());
    const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!write(fd, pid.data(), pid.size());
      close(fd);
    }
  }
  raise(SIGSTOP);
}
#else
void CommitPoint() {}
#endif

}  // namespace

bool StagedFiles::CommitAll(std::string& failedPath) {
  CleanupSignalsHeld held;
  std::vector<Replacement> journal;
  for (Entry& entry : entries_) journal.emplace_back().entry = &entry;
  const bool committed = PrepareAll(journal, failedPath) && WriteRecords(journal, failedPath) &&
                         ReplaceAll(journal, held, failedPath) && SyncFolders(journal, failedPath);
  const int error = errno;
  // Success drops the backups; failure undoes every rename, the last first.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    Replacement& r = *it;
    if (committed || !r.renamed) {
      if (!r.backupPath.empty()) unlink(r.backupPath.c_str());
    } else if (r.previous == Replacement::Previous::kNone) {
      unlink(r.entry->finalPath.c_str());
    } else {
      // Should the replaced file fail to come back, it stays under its
      // backup name rather than being lost.
      detail::gCommitCalls.rename(r.backupPath.c_str(), r.entry->finalPath.c_str());
    }
  }
  DiscardAll();
  if (committed) CommitPoint();
  // Only now, with every name final or put back, is the record of no use.
  RemoveRecords();
  // Once a file has its new name, the commit is finished rather than undone:
  // a signal held meanwhile must not end the process as if the run had
  // failed. A signal before the first rename has stopped the commit instead
  // (see ReplaceAll) and ends the process when the hold is lifted.
  if (committed) held.DiscardPending();
  errno = error;
  return committed;
}

// One copy of the record in each folder the commit writes into, so that a
// later run in any of them finds it; each copy lists every file, because
// the commit is to end all new or all old across the folders. The copies
// and their names reach the disk before the first rename.
bool StagedFiles::WriteRecords(const std::vector<Replacement>& journal, std::string& failedPath) {
  detail::CommitRecord record;
  std::vector<std::string> folderNames;  // as this process names them
  for (const Replacement& r : journal) {
    const Entry& entry = *r.entry;
    const std::string folder = FolderOfFile(entry.finalPath);
    const std::string named = folder.empty() ? "./" : folder;
    struct stat info {};
    if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
      return Fail(failedPath, named, errno);
    }
    std::size_t index = 0;
    while (index < record.folders.size() && (record.folders[index].device != info.st_dev ||
                                             record.folders[index].inode != info.st_ino)) {
      ++index;
    }
    if (index == record.folders.size()) {
      char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
      if (resolved == nullptr) return Fail(failedPath, named, errno);
      record.folders.push_back({resolved, info.st_dev, info.st_ino});
      std::free(resolved);
      folderNames.push_back(folder);
    }
    record.entries.push_back(
        {index, entry.finalPath.substr(folder.size()), entry.tempPath.substr(folder.size()),
         r.plannedBackup.substr(folder.size()), entry.identity.device, entry.identity.inode});
  }
  const std::string bytes = detail::EncodeRecord(record);
  // Every copy has one name, so that a repair from any folder removes them
  // all; a name taken in any folder (by anyone, as anything) is left alone
  // and the next name is tried.
  for (int attempt = 0;; ++attempt) {
    const std::string name = detail::NewRecordName();
    bool taken = false;
    for (std::size_t i = 0; i < folderNames.size() && !taken; ++i) {
      const std::string path = folderNames[i] + name;
      const Descriptor fd(
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.get() < 0 && errno == EEXIST && attempt < 100) {
        taken = true;
        break;
      }
      if (fd.get() < 0) return Fail(failedPath, path, errno);
      records_.push_back(path);
      if (!WriteWhole(fd.get(), bytes) || fsync(fd.get()) != 0) {
        return Fail(failedPath, path, errno);
      }
    }
    if (!taken) break;
    RemoveRecords();
  }
  for (const std::string& folder : folderNames) {
    const std::string named = folder.empty() ? "./" : folder;
    const Descriptor folderFd(
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0 || (fsync(folderFd.get()) != 0 && errno != EINVAL)) {
      return Fail(failedPath, named, errno);
    }
  }
  CommitPoint();
  return true;
}

void StagedFiles::RemoveRecords() {
  for (const std::string& path : records_) unlink(path.c_str());
  records_.clear();
}

// Each temporary must still be the file Stage created: a name swapped in
// meanwhile would otherwise be given a final name. It takes the permission
// bits of a regular file it replaces, set-id bits never (they would turn a
// text file into a privileged program), and nothing from what a symbolic
// link points at. It reaches the disk before its rename, so that after a
// crash a final name never holds an empty or partial file.
bool StagedFiles::PrepareAll(std::vector<Replacement>& journal, std::string& failedPath) {
  for (Replacement& r : journal) {
    const Entry& entry = *r.entry;
    const Descriptor fd(OpenExpected(entry.tempPath.c_str(), O_RDONLY | O_CLOEXEC, entry.identity));
    if (fd.get() < 0) return Fail(failedPath, entry.finalPath, errno == ELOOP ? ESTALE : errno);
    struct stat existing {};
    if (lstat(entry.finalPath.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) return Fail(failedPath, entry.finalPath, EISDIR);
      if (S_ISREG(existing.st_mode) && fchmod(fd.get(), existing.st_mode & 0777) != 0) {
        return Fail(failedPath, entry.finalPath, errno);
      }
    }
    if (fsync(fd.get()) != 0) return Fail(failedPath, entry.finalPath, errno);
    // A free name now; one taken by the time of the link fails the commit.
    for (int attempt = 0; attempt < 100 && r.plannedBackup.empty(); ++attempt) {
      std::string candidate = detail::HiddenNameBeside(entry.finalPath, detail::kBackupMark);
      struct stat taken {};
      if (lstat(candidate.c_str(), &taken) != 0) r.plannedBackup = std::move(candidate);
    }
    if (r.plannedBackup.empty()) return Fail(failedPath, entry.finalPath, EEXIST);
  }
  return true;
}

// The file a final name held stays reachable under a backup name until the
// whole commit has succeeded. A second hard link keeps the final name in
// place throughout; where links are refused (another user's file under
// protected_hardlinks, a file system without links) the file is renamed
// aside instead, which the rename of the temporary then fills at once.
// Returns 0 or the errno that stops the commit.
int StagedFiles::KeepPrevious(Replacement& r) {
  using Previous = Replacement::Previous;
  const char* finalPath = r.entry->finalPath.c_str();
  const char* backupPath = r.plannedBackup.c_str();
  if (detail::gCommitCalls.link(finalPath, backupPath) == 0) {
    r.previous = Previous::kLinked;
    r.backupPath = r.plannedBackup;
    return 0;
  }
  if (errno == ENOENT) return 0;  // nothing to keep
  if (errno == EEXIST) return EEXIST;
  // Never renamed over a name someone took meanwhile: that file would go.
  struct stat taken {};
  if (lstat(backupPath, &taken) == 0) return EEXIST;
  if (detail::gCommitCalls.rename(finalPath, backupPath) == 0) {
    r.previous = Previous::kMovedAside;
    r.backupPath = r.plannedBackup;
    return 0;
  }
  return errno == ENOENT ? 0 : errno;
}

bool StagedFiles::ReplaceAll(std::vector<Replacement>& journal, const CleanupSignalsHeld& held,
                             std::string& failedPath) {
  using Previous = Replacement::Previous;
  // The last moment a signal can still stop the commit with every file old.
  if (!journal.empty() && held.Pending()) {
    return Fail(failedPath, journal.front().entry->finalPath, EINTR);
  }
  for (Replacement& r : journal) {
    Entry& entry = *r.entry;
    CommitPoint();
    if (const int error = KeepPrevious(r); error != 0) {
      return Fail(failedPath, entry.finalPath, error);
    }
    if (detail::gCommitCalls.rename(entry.tempPath.c_str(), entry.finalPath.c_str()) != 0) {
      const int error = errno;
      if (r.previous == Previous::kMovedAside) {
        detail::gCommitCalls.rename(r.backupPath.c_str(), entry.finalPath.c_str());
      } else if (r.previous == Previous::kLinked) {
        unlink(r.backupPath.c_str());
      }
      r.backupPath.clear();
      return Fail(failedPath, entry.finalPath, error);
    }
    r.renamed = true;
    DropRemovalOnInterrupt(entry.slot);
    entry.tempPath.clear();
  }
  CommitPoint();
  return true;
}

// A rename is durable only once its folder is, each folder flushed once.
bool StagedFiles::SyncFolders(const std::vector<Replacement>& journal, std::string& failedPath) {
  std::vector<std::tuple<dev_t, ino_t>> synced;
  for (const Replacement& r : journal) {
    const std::string folder = FolderOfFile(r.entry->finalPath);
    const Descriptor fd(
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    const std::string named = folder.empty() ? "./" : folder;
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0) return Fail(failedPath, named, errno);
    const std::tuple<dev_t, ino_t> identity{info.st_dev, info.st_ino};
    if (std::find(synced.begin(), synced.end(), identity) != synced.end()) continue;
    // Some file systems cannot flush a folder (EINVAL); nothing to wait for.
    if (fsync(fd.get()) != 0 && errno != EINVAL) return Fail(failedPath, named, errno);
    synced.push_back(identity);
  }
  return true;
}

void StagedFiles::DiscardAll() {
  for (const Entry& entry : entries_) {
    if (entry.tempPath.empty()) continue;  // committed
    unlink(entry.tempPath.c_str());
    DropRemovalOnInterrupt(entry.slot);
  }
  entries_.clear();
}

}  // namespace brindlevar
