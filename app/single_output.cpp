/*
 * Sends one result either to standard output or to a file that replaces its target only at the
 * end. For a file, Prepare makes a temporary beside the target, Deliver or a caller that opens the
 * temporary itself fills it, and Commit renames it. For standard output nothing is staged, so
 * Prepare and Commit simply succeed.
 */
#include "app/single_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/staged_open.h"

namespace brindlevar {

SingleOutput::SingleOutput(std::string target) : target_(std::move(target)) {}

std::string SingleOutput::Name() const {
  return ToStandardOutput() ? std::string("standard output") : target_;
}

Outcome SingleOutput::Prepare() {
  if (ToStandardOutput()) return Outcome::Success();
  struct stat info {};
  // lstat looks at the target itself, not through a link. A missing target passes, as do regular
  // files and links, while a folder, device or FIFO is refused before a temporary exists.
  if (lstat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return Outcome::UsageFailure(target_ + ": " +
                                 (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file") +
                                 ", cannot be replaced by a file (use - for standard output)");
  }
  tempPath_ = staged_.Stage(target_);
  if (tempPath_.empty()) {
    return Outcome::Failure(target_ + ": cannot create a file beside it: " + std::strerror(errno));
  }
  return Outcome::Success();
}

std::optional<FileIdentity> SingleOutput::Identity() const { return staged_.IdentityOf(tempPath_); }

Outcome SingleOutput::Commit() {
  if (ToStandardOutput()) return Outcome::Success();
  std::string failedPath;
  if (!staged_.CommitAll(failedPath)) {
    return Outcome::Failure(failedPath + ": cannot replace: " + std::strerror(errno));
  }
  return Outcome::Success();
}

namespace {

// Copies the file at path to fd; the message names outputName.
Outcome CopyFile(const std::string& path, int fd, const std::string& outputName) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Outcome::Failure(path + ": cannot open: " + std::strerror(errno));
  char buffer[65536];
  Outcome outcome = Outcome::Success();
  while (outcome.ok) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) outcome = Outcome::Failure(path + ": cannot read: " + std::strerror(errno));
    if (n <= 0) break;
    // write may take less than it was given: if 4096 of 65536 bytes go out, the next call sends
    // the remaining 61440 from offset 4096.
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = write(fd, buffer + sent, static_cast<std::size_t>(n - sent));
      if (w < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno and could repeat for ever, so it is reported as EIO. The break
      // leaves only the inner loop; the failed outcome then ends the outer one.
      if (w <= 0) {
        outcome =
            Outcome::Failure(outputName + ": cannot write: " + std::strerror(w < 0 ? errno : EIO));
        break;
      }
      sent += w;
    }
  }
  close(in);
  return outcome;
}

}  // namespace

Outcome SingleOutput::Deliver(const std::string& path) {
  if (ToStandardOutput()) return CopyFile(path, STDOUT_FILENO, Name());
  const int fd = OpenStagedForWriting(tempPath_, Identity());
  if (fd < 0) return Outcome::Failure(target_ + ": cannot write: " + std::strerror(errno));
  Outcome outcome = CopyFile(path, fd, target_);
  // close can report a write error that was delayed. It runs in either case, but its error counts
  // only if the copy succeeded, so the first failure is the one reported.
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(target_ + ": cannot write: " + std::strerror(errno));
  }
  return outcome;
}

}  // namespace brindlevar
