// Identity of a file as the system knows it: the device and inode that
// fstat reports. Used to refuse a file that was swapped for another (or for
// a symbolic link) between the moment it was created and a later open.
#ifndef BRINDLEVAR_TEXTIO_FILE_IDENTITY_H
#define BRINDLEVAR_TEXTIO_FILE_IDENTITY_H

#include <sys/stat.h>

#include <cstdint>

namespace brindlevar {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  static FileIdentity Of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Opens path with `flags` (O_RDONLY or O_WRONLY, plus O_CLOEXEC and the like;
// never O_CREAT) only if it is still the regular file `expected`: never
// through a symbolic link, and never another file swapped in under its name,
// a FIFO or a socket among them. Each of those fails with ESTALE, the file
// was replaced; ELOOP is left for a loop of symbolic links on the way. The open does not wait
// on a FIFO, and the descriptor returned is in blocking mode. O_TRUNC
// empties the file only once it is known to be the expected one. Returns
// the descriptor, or -1 with errno set.
int OpenExpected(const char* path, int flags, const FileIdentity& expected);

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_FILE_IDENTITY_H
