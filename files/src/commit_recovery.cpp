#include "files/commit_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "commit_record.h"
#include "descriptors.h"
#include "files/folder_lock.h"
#include "textio/file_identity.h"

namespace brindlevar {
namespace {

using detail::CommitRecord;
using detail::RecordEntry;

// The descriptors of the folders a repair works in, closed on every way out.
class FolderDescriptors {
 public:
  FolderDescriptors() = default;
  ~FolderDescriptors() {
    for (const int fd : fds_) close(fd);
  }
  FolderDescriptors(const FolderDescriptors&) = delete;
  FolderDescriptors& operator=(const FolderDescriptors&) = delete;
  void Add(int fd) { fds_.push_back(fd); }
  int operator[](std::size_t i) const { return fds_[i]; }
  const std::vector<int>& all() const { return fds_; }

 private:
  std::vector<int> fds_;
};

std::optional<FileIdentity> IdentityAt(int folder, const std::string& name) {
  struct stat info {};
  if (name.empty() || fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return FileIdentity::Of(info);
}

// A record is small: a few hundred bytes per file it names.
constexpr std::size_t kMaxRecordSize = std::size_t{1} << 20;

// What a name that looks like a record holds.
struct RecordBytes {
  enum class Kind {
    kForeign,  // not a regular file: no record of this tool's
    kWaiting,  // another user's record, or this user's but unreadable or
               // changeable by others: not acted on, and its commit's
               // files stay for a run that may act on it
    kRead,
  };
  Kind kind = Kind::kForeign;
  std::string bytes;
};

// A record tells the repair which names to rename and remove, so only one
// this user wrote, and that nobody else could have changed, is acted on.
// In a folder others may write into (a shared /tmp), anybody could leave one
// for a root run to find, or plant a link or a folder under the name a
// commit is about to use: those are no records of this tool's, and are left
// alone.
RecordBytes ReadRecord(int folder, const std::string& name) {
  using Kind = RecordBytes::Kind;
  const Descriptor fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  struct stat named {};
  if (fd.get() < 0) {
    // A regular file that could not be opened may still be a record.
    const bool regular =
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode);
    return {regular ? Kind::kWaiting : Kind::kForeign, {}};
  }
  if (fstat(fd.get(), &info) != 0) return {Kind::kWaiting, {}};
  if (!S_ISREG(info.st_mode)) return {Kind::kForeign, {}};
  // Another user's record may be a real one: the backups its commit made
  // belong to whoever owned the replaced files, this user perhaps, and are
  // the only copy of them until that user's next command repairs the commit.
  if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {Kind::kWaiting, {}};
  }
  RecordBytes record{Kind::kRead, {}};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Kind::kWaiting, {}};
    if (n == 0 || record.bytes.size() > kMaxRecordSize) break;
    record.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return record;
}

// A leftover the cleanup may remove: a regular file that this user owns
// (root included: never another user's file, whatever its name says).
bool OwnLeftover(int folder, const std::string& name) {
  struct stat info {};
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == geteuid();
}

void SyncAll(const FolderDescriptors& folders) {
  for (const int fd : folders.all()) fsync(fd);
}

// Brings every name of a dead process's commit to all new or all old, then
// removes what the commit left. False when it cannot (a folder locked by a
// live run, gone or moved, a rename refused): the record then stays.
bool Repair(const CommitRecord& record, const std::string& recordName,
            const std::vector<FileIdentity>& held) {
  std::vector<std::string> toLock;
  for (const detail::RecordFolder& folder : record.folders) {
    const FileIdentity identity{folder.device, folder.inode};
    if (std::find(held.begin(), held.end(), identity) == held.end()) toLock.push_back(folder.path);
  }
  FolderLock extra;
  if (!toLock.empty() && !extra.Acquire(toLock).ok()) return false;
  FolderDescriptors folders;
  for (const detail::RecordFolder& folder : record.folders) {
    const int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    folders.Add(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 ||
        FileIdentity::Of(info) != FileIdentity{folder.device, folder.inode}) {
      return false;
    }
  }

  // A final name that holds the temporary's file has been renamed.
  std::vector<bool> renamed;
  std::vector<bool> waiting;  // the temporary is still there
  for (const RecordEntry& entry : record.entries) {
    const FileIdentity temp{entry.tempDevice, entry.tempInode};
    const int fd = folders[entry.folder];
    renamed.push_back(IdentityAt(fd, entry.finalName) == temp);
    waiting.push_back(IdentityAt(fd, entry.tempName) == temp);
  }
  const bool started = std::find(renamed.begin(), renamed.end(), true) != renamed.end();
  bool complete = true;
  for (std::size_t i = 0; i < renamed.size(); ++i)
    complete = complete && (renamed[i] || waiting[i]);

  for (std::size_t i = 0; i < record.entries.size(); ++i) {
    const RecordEntry& entry = record.entries[i];
    const int fd = folders[entry.folder];
    const char* finalName = entry.finalName.c_str();
    if (started && complete) {
      // Forward: the rest of the temporaries take their names.
      if (!renamed[i] && renameat(fd, entry.tempName.c_str(), fd, finalName) != 0) return false;
      continue;
    }
    // Back: each file the commit replaced returns; a name it created goes.
    const bool kept = IdentityAt(fd, entry.backupName).has_value();
    if (renamed[i]) {
      const int status =
          kept ? renameat(fd, entry.backupName.c_str(), fd, finalName) : unlinkat(fd, finalName, 0);
      if (status != 0) return false;
    } else if (kept && !IdentityAt(fd, entry.finalName)) {
      // Moved aside for a rename that never came.
      if (renameat(fd, entry.backupName.c_str(), fd, finalName) != 0) return false;
    }
  }
  SyncAll(folders);
  for (const RecordEntry& entry : record.entries) {
    const int fd = folders[entry.folder];
    // The temporary only if it is still the commit's own file; the backup
    // (a second name of the replaced file, whoever owns that) if it is a
    // regular file.
    if (IdentityAt(fd, entry.tempName) == FileIdentity{entry.tempDevice, entry.tempInode}) {
      unlinkat(fd, entry.tempName.c_str(), 0);
    }
    struct stat backup {};
    if (!entry.backupName.empty() &&
        fstatat(fd, entry.backupName.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(backup.st_mode)) {
      unlinkat(fd, entry.backupName.c_str(), 0);
    }
  }
  // The record goes last: should this repair itself be cut short, the next
  // one starts over from it, and finds each name where this one left it.
  for (const int fd : folders.all()) unlinkat(fd, recordName.c_str(), 0);
  SyncAll(folders);
  return true;
}

}  // namespace

void RecoverDeadCommits(const std::vector<std::string>& folders, FolderLocking locking) {
  FolderLock lock;
  if (locking == FolderLocking::kTakeBriefly && !lock.Acquire(folders).ok()) return;
  const int error = errno;
  FolderDescriptors opened;
  std::vector<FileIdentity> held;
  for (const std::string& folder : folders) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) continue;
    if (fstat(fd, &info) != 0) {
      close(fd);
      continue;
    }
    const FileIdentity identity = FileIdentity::Of(info);
    if (std::find(held.begin(), held.end(), identity) != held.end()) {
      close(fd);
      continue;
    }
    held.push_back(identity);
    opened.Add(fd);
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    const int fd = opened[i];
    const std::vector<std::string> names = NamesIn(fd);
    // Processes whose records stay: their backups may be the only copy of
    // a replaced file, and their temporaries may be needed to finish.
    std::set<pid_t> waiting;
    for (const std::string& name : names) {
      const std::optional<pid_t> owner = detail::RecordOwner(name);
      if (!owner || !detail::ProcessIsGone(*owner)) continue;
      const RecordBytes bytes = ReadRecord(fd, name);
      if (bytes.kind == RecordBytes::Kind::kForeign) continue;
      if (bytes.kind == RecordBytes::Kind::kWaiting) {
        waiting.insert(*owner);
        continue;
      }
      if (const std::optional<CommitRecord> record = detail::DecodeRecord(bytes.bytes, *owner)) {
        if (!Repair(*record, name, held)) waiting.insert(*owner);
      } else {
        // Cut short while it was written: no rename had started, and the
        // temporaries go with the rest below.
        unlinkat(fd, name.c_str(), 0);
      }
    }
    // Without a record, only temporaries go: a backup outlives its commit
    // only where a replaced file could not be put back, and is then the
    // one copy of that file.
    for (const std::string& name : names) {
      const std::optional<pid_t> owner = detail::TemporaryOwner(name);
      if (!owner || waiting.count(*owner) != 0 || !detail::ProcessIsGone(*owner) ||
          !OwnLeftover(fd, name)) {
        continue;
      }
      unlinkat(fd, name.c_str(), 0);
    }
  }
  errno = error;
}

}  // namespace brindlevar
