#include "files/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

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

// A hidden name beside path, with the process id and a counter: unique among
// the names of this run and of any other run in the same folder.
std::string HiddenNameBeside(const std::string& path, const char* kind) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOfFile(path);
  return folder + "." + path.substr(folder.size()) + kind + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

// Closes a descriptor on every way out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Fail(std::string& failedPath, const std::string& path, int error) {
  failedPath = path;
  errno = error;
  return false;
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
  bool renamed = false;
};

StagedFiles::~StagedFiles() { DiscardAll(); }

std::string StagedFiles::Stage(const std::string& finalPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath = HiddenNameBeside(finalPath, ".tmp-");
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

bool StagedFiles::CommitAll(std::string& failedPath) {
  const CleanupSignalsHeld held;
  std::vector<Replacement> journal;
  for (Entry& entry : entries_) journal.emplace_back().entry = &entry;
  const bool committed = PrepareAll(journal, failedPath) && ReplaceAll(journal, failedPath) &&
                         SyncFolders(journal, failedPath);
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
  errno = error;
  return committed;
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backupPath = HiddenNameBeside(r.entry->finalPath, ".old-");
    if (detail::gCommitCalls.link(finalPath, backupPath.c_str()) == 0) {
      r.previous = Previous::kLinked;
      r.backupPath = backupPath;
      return 0;
    }
    if (errno == ENOENT) return 0;  // nothing to keep
    if (errno == EEXIST) continue;
    struct stat taken {};
    if (lstat(backupPath.c_str(), &taken) == 0) continue;
    if (detail::gCommitCalls.rename(finalPath, backupPath.c_str()) == 0) {
      r.previous = Previous::kMovedAside;
      r.backupPath = backupPath;
      return 0;
    }
    return errno == ENOENT ? 0 : errno;
  }
  return EEXIST;
}

bool StagedFiles::ReplaceAll(std::vector<Replacement>& journal, std::string& failedPath) {
  using Previous = Replacement::Previous;
  for (Replacement& r : journal) {
    Entry& entry = *r.entry;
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
