#include "files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace brindlevar {
namespace {

struct OpenFolder {
  dev_t device;
  ino_t inode;
  int fd;
  std::size_t nameIndex;  // into the caller's list, for the message
};

void CloseAll(const std::vector<OpenFolder>& folders) {
  for (const OpenFolder& folder : folders) close(folder.fd);
}

FolderLockResult Failure(int error, const std::string& folder) {
  FolderLockResult result;
  result.error = error;
  result.folder = folder.empty() ? "./" : folder;
  result.message = result.folder + (error == EWOULDBLOCK ? ": another run is using this folder"
                                                         : ": cannot lock the folder: " +
                                                               std::string(std::strerror(error)));
  return result;
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

FolderLockResult FolderLock::Acquire(const std::vector<std::string>& folders) {
  if (!descriptors_.empty()) return Failure(EBUSY, folders.empty() ? "" : folders.front());
  std::vector<OpenFolder> opened;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const char* path = folders[i].empty() ? "." : folders[i].c_str();
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      const int error = errno;
      if (fd >= 0) close(fd);
      CloseAll(opened);
      return Failure(error, folders[i]);
    }
    opened.push_back({info.st_dev, info.st_ino, fd, i});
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
  for (const OpenFolder& folder : unique) {
    int status;
    do {
      status = flock(folder.fd, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
      const int error = errno;
      CloseAll(unique);
      return Failure(error, folders[folder.nameIndex]);
    }
  }
  for (const OpenFolder& folder : unique) descriptors_.push_back(folder.fd);
  return {};
}

void FolderLock::Release() {
  // Closing the only descriptor of an open folder releases its lock.
  for (const int fd : descriptors_) close(fd);
  descriptors_.clear();
}

}  // namespace brindlevar
