#include "textio/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brindlevar {

int OpenExpected(const char* path, int flags, const FileIdentity& expected) {
  int fd;
  do {
    fd = ::open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader, or a socket: not the file created.
    // ELOOP is a symbolic link put in its place only when the name itself
    // is a link; a loop of links among the folders on the way keeps the
    // system's word for it.
    const int error = errno;
    struct stat link {};
    if (error == ENXIO || (error == ELOOP && ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode))) {
      errno = ESTALE;
    } else {
      errno = error;
    }
    return -1;
  }
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || FileIdentity::Of(info) != expected) {
    // A FIFO may even reuse a removed file's inode: the type is checked too.
    error = ESTALE;
  } else if (const int status = ::fcntl(fd, F_GETFL);
             status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    error = errno;
  } else if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace brindlevar
