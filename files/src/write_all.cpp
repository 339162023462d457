/*
 * Text goes out in as many write calls as it takes, and the closing variant reports the first
 * failure of the two steps.
 */
#include "files/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "textio/file_failure.h"

namespace brindlevar {

Outcome WriteAll(int fd, std::string_view text, const std::string& name) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EIO is reported instead.
    if (n <= 0)
      return Outcome::Failure(FileFailure(name, FileOperation::kWrite, n < 0 ? errno : EIO));
    written += static_cast<std::size_t>(n);
  }
  return Outcome::Success();
}

Outcome WriteAllAndClose(int fd, std::string_view text, const std::string& name) {
  Outcome outcome = WriteAll(fd, text, name);
  // Closes even after a failed write, whose error is then kept.
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(name, FileOperation::kWrite, errno));
  }
  return outcome;
}

}  // namespace brindlevar
