#include "files/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "files/interrupt_cleanup.h"

namespace brindlevar {
namespace {

struct OpenFolder {
  dev_t device;
  ino_t inode;
  mode_t mode;
  uid_t owner;
  gid_t group;
  int fd;
  std::size_t nameIndex;  // into the caller's list, for the message
};

void CloseAll(const std::vector<OpenFolder>& folders) {
  for (const OpenFolder& folder : folders) close(folder.fd);
}

std::string Named(const std::string& folder) { return folder.empty() ? "./" : folder; }

// The errors of a lock file's name that holds something else (a link, a
// folder, a FIFO): LockIn gives EINVAL for the last.
bool NotALockFile(int error) { return error == ELOOP || error == EISDIR || error == EINVAL; }

FolderLockResult Failure(int error, const std::string& folder, const std::string& at) {
  FolderLockResult result;
  result.error = error;
  result.folder = Named(folder);
  if (error == EWOULDBLOCK) {
    result.message = at + ": another run is using this folder";
  } else if (NotALockFile(error) && at != result.folder) {
    result.message = at +
                     ": cannot lock the folder: the lock file's name holds something that "
                     "is not a regular file; remove it";
  } else {
    result.message = at + ": cannot lock the folder: " + std::string(std::strerror(error));
  }
  return result;
}

// Who may take the lock is who may write the folder: the lock file grants
// reading and writing to each class of user (owner, group, others) that may
// write the folder, and nothing to the rest, so that a user who can only
// read the folder can open it for no lock at all (a read lock would block
// the runs as well as a write lock).
mode_t LockFileMode(const OpenFolder& folder) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((folder.mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((folder.mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// A new lock file belongs to the folder's owner and group where this user
// can give it away (root can; a member of the folder's group can set the
// group), so that a run by root, or by another member, never leaves behind
// a lock file the folder's owner cannot open.
void HandOver(int fd, const OpenFolder& folder) {
  if (geteuid() == 0) {
    (void)!fchown(fd, folder.owner, folder.group);
  } else if ((folder.mode & S_IWGRP) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), folder.group);
  }
  (void)!fchmod(fd, LockFileMode(folder));
}

int OpenLockFile(const OpenFolder& folder) {
  for (;;) {
    // An existing file is opened without O_CREAT: in a sticky folder
    // protected_regular refuses O_CREAT on another user's file, even where
    // its mode would let this user write it.
    int fd = openat(folder.fd, kFolderLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = openat(folder.fd, kFolderLockName,
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                LockFileMode(folder));
    if (fd >= 0) {
      HandOver(fd, folder);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the folder's lock file; returns its descriptor, or -1
// with errno set (EWOULDBLOCK: another run holds it). A lock taken on a
// file that was removed meanwhile (by the run that held it, on its way
// out) locks nothing, so the name is checked to lead to the locked file.
int LockIn(const OpenFolder& folder) {
  for (;;) {
    const int fd = OpenLockFile(folder);
    if (fd < 0) return -1;
    struct stat locked {};
    struct stat named {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      const int error = S_ISREG(locked.st_mode) || locked.st_mode == 0 ? errno : EINVAL;
      close(fd);
      errno = error;
      return -1;
    }
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    int status;
    do {
      status = fcntl(fd, F_OFD_SETLK, &request);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
      const int error = errno;
      close(fd);
      errno = error == EACCES || error == EAGAIN ? EWOULDBLOCK : error;
      return -1;
    }
    if (fstatat(folder.fd, kFolderLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, locked)) {
      return fd;
    }
    close(fd);
  }
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

FolderLockResult FolderLock::Acquire(const std::vector<std::string>& folders) {
  if (!held_.empty()) {
    const std::string first = folders.empty() ? "" : folders.front();
    return Failure(EBUSY, first, Named(first));
  }
  std::vector<OpenFolder> opened;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const char* path = folders[i].empty() ? "." : folders[i].c_str();
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      const int error = errno;
      if (fd >= 0) close(fd);
      CloseAll(opened);
      return Failure(error, folders[i], Named(folders[i]));
    }
    opened.push_back({info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid, fd, i});
  }
  // One order for every run, by identity rather than by name: two runs that
  // reach the same folders under different names still take them in the
  // same order. stable_sort keeps the first name of a folder first, and that
  // is the name a message gives.
  const auto identity = [](const OpenFolder& f) { return std::tie(f.device, f.inode); };
  std::stable_sort(opened.begin(), opened.end(), [&](const OpenFolder& a, const OpenFolder& b) {
    return identity(a) < identity(b);
  });
  // A second lock on the same folder through another open would conflict
  // with the first, so each folder is locked once.
  std::vector<OpenFolder> unique;
  for (const OpenFolder& folder : opened) {
    if (!unique.empty() && identity(unique.back()) == identity(folder)) {
      close(folder.fd);
    } else {
      unique.push_back(folder);
    }
  }
  for (std::size_t i = 0; i < unique.size(); ++i) {
    const int lockFd = LockIn(unique[i]);
    if (lockFd < 0) {
      const int error = errno;
      const std::string& name = folders[unique[i].nameIndex];
      const std::string at = error == EWOULDBLOCK ? Named(name) : FolderLockFile(name);
      CloseAll({unique.begin() + static_cast<std::ptrdiff_t>(i), unique.end()});
      Release();
      return Failure(error, name, at);
    }
    // A signal that ends the run takes the lock file with it; only SIGKILL
    // (or a crash) leaves it, for the next run to take as it is.
    const std::size_t slot =
        AddRemovalOnInterrupt(FolderLockFile(folders[unique[i].nameIndex]), RemovalKind::kFile);
    held_.push_back({unique[i].fd, lockFd, slot});
  }
  return {};
}

void FolderLock::Release() {
  // The lock file goes while it is still locked, so no run can be holding
  // it; a run that opened it meanwhile finds its name gone and makes a new
  // one. Another user's lock file in a sticky folder stays (EPERM).
  for (const Held& held : held_) {
    DropRemovalOnInterrupt(held.slot);
    struct stat locked {};
    struct stat named {};
    if (fstat(held.lock, &locked) == 0 &&
        fstatat(held.folder, kFolderLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, locked)) {
      unlinkat(held.folder, kFolderLockName, 0);
    }
    // Closing the only descriptor of the lock file's open file releases it.
    close(held.lock);
    close(held.folder);
  }
  held_.clear();
}

std::string FolderLockFile(const std::string& folder) {
  if (folder.empty()) return kFolderLockName;
  return folder.back() == '/' ? folder + kFolderLockName : folder + "/" + kFolderLockName;
}

}  // namespace brindlevar
