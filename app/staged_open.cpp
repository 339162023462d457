/*
 * Opens a staged temporary by name, checks that it is still the expected file, and writes text to
 * it in full. The check works on the open descriptor, so renaming the path afterwards cannot
 * change which file is written. Failures to open come back through errno, failures to write as an
 * Outcome.
 */
#include "app/staged_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brindlevar {

int OpenStagedForWriting(const std::string& path, const std::optional<FileIdentity>& expected) {
  // With no identity to compare, a missing file is created and a symbolic link is followed.
  if (!expected) return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // O_NONBLOCK: a FIFO swapped in must not hold the open up.
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  // The open above leaves out O_TRUNC, so another file found here keeps its contents. Only after
  // type, device and inode match is the file emptied, and F_SETFL with 0 then turns O_NONBLOCK off
  // again for the writes.
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) ||
             FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)} != *expected) {
    error = ESTALE;
  } else if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    close(fd);
    // close may change errno, so the saved cause is put back after it.
    errno = error;
    return -1;
  }
  return fd;
}

Outcome WriteAll(int fd, std::string_view text, const std::string& name) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return Outcome::Failure(name + ": cannot write: " + std::strerror(n < 0 ? errno : EIO));
    written += static_cast<std::size_t>(n);
  }
  return Outcome::Success();
}

Outcome WriteAllAndClose(int fd, std::string_view text, const std::string& name) {
  Outcome outcome = WriteAll(fd, text, name);
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(name + ": cannot write: " + std::strerror(errno));
  }
  return outcome;
}

}  // namespace brindlevar
