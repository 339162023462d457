// One run at a time per folder: a run holds an exclusive lock on every
// folder it writes into, from its first check to its last rename, so two
// runs over the same data folder cannot interleave their commits.
//
// The lock is a write lock (an open file description lock, F_OFD_SETLK) on
// the file ".brindlevar-lock" in the folder, which only the users who may
// write the folder can open: a user who can only read the folder can take no
// lock that blocks a run. The file is made when the lock is first taken and
// removed when it is released, or when SIGINT, SIGTERM or SIGHUP ends the
// process (interrupt_cleanup.h).
#ifndef BRINDLEVAR_FILES_FOLDER_LOCK_H
#define BRINDLEVAR_FILES_FOLDER_LOCK_H

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace brindlevar {

inline constexpr const char kFolderLockName[] = ".brindlevar-lock";
// The lock file of folder ("" is the working folder), for messages.
std::string FolderLockFile(const std::string& folder);

struct FolderLockResult {
  // 0 when every folder is locked; EWOULDBLOCK when another run holds one of
  // them; otherwise why a folder could not be opened or locked.
  int error = 0;
  // The folder at fault, as the caller named it ("./" for ""); empty on
  // success.
  std::string folder;
  // One line for the user: "DIR: another run is using this folder", or
  // "DIR/.brindlevar-lock: cannot lock the folder: <reason>" (the folder
  // itself when it cannot be opened).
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
  struct Held {
    int folder;
    int lock;
    std::size_t slot;  // the lock file's removal on interrupt
  };
  std::vector<Held> held_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_FOLDER_LOCK_H
