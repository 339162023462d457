// One run at a time per folder: a run holds an exclusive lock on every
// folder it writes into, from its first check to its last rename, so two
// runs over the same data folder cannot interleave their commits.
#ifndef BRINDLEVAR_FILES_FOLDER_LOCK_H
#define BRINDLEVAR_FILES_FOLDER_LOCK_H

#include <cerrno>
#include <string>
#include <vector>

namespace brindlevar {

struct FolderLockResult {
  // 0 when every folder is locked; EWOULDBLOCK when another run holds one of
  // them; otherwise why a folder could not be opened or locked.
  int error = 0;
  // The folder at fault, as the caller named it ("./" for ""); empty on
  // success.
  std::string folder;
  // One line for the user, naming the folder: "DIR: another run is using
  // this folder", or "DIR: cannot lock the folder: <reason>".
  std::string message;

  bool ok() const { return error == 0; }
  bool busy() const { return error == EWOULDBLOCK; }
};

class FolderLock {
 public:
  FolderLock() = default;
  // Releases every lock held.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks every folder of folders (paths of folders, with or without a
  // trailing slash; "" is the working folder), without waiting: a folder
  // another run holds fails at once. Names of one folder (links, "a" and
  // "a/.") are locked once. All or nothing: on failure no lock is held.
  // Fails with EBUSY if this object already holds locks.
  FolderLockResult Acquire(const std::vector<std::string>& folders);
  // Releases every lock held; a later Acquire may lock again.
  void Release();

 private:
  std::vector<int> descriptors_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_FOLDER_LOCK_H
