#include "commands/single_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/commit_recovery.h"
#include "files/file_path.h"
#include "textio/file_failure.h"

namespace brindlevar {

SingleOutput::SingleOutput(std::string target) : target_(std::move(target)) {}

std::string SingleOutput::Name() const {
  return ToStandardOutput() ? std::string("standard output") : target_;
}

Outcome SingleOutput::RefuseInputs(const std::vector<std::string>& inputs) const {
  // Writing into a stream replaces nothing, even a stream the command reads.
  struct stat output {};
  if (ToStandardOutput() || stat(target_.c_str(), &output) != 0 || !S_ISREG(output.st_mode)) {
    return Outcome::Success();
  }
  for (const std::string& input : inputs) {
    struct stat read {};
    if (input == "-" || stat(input.c_str(), &read) != 0) continue;
    if (FileIdentity::Of(read) == FileIdentity::Of(output)) {
      return Outcome::UsageFailure(target_ + ": is the input file " + input +
                                   "; choose another name for the output");
    }
  }
  return Outcome::Success();
}

Outcome SingleOutput::Prepare() {
  if (ToStandardOutput()) return Outcome::Success();
  if (Outcome o = resolved_.Resolve(target_); !o.ok) return o;
  switch (resolved_.kind()) {
    case OutputTarget::Kind::kStream:
      return Outcome::Success();
    case OutputTarget::Kind::kFolder:
      return Outcome::UsageFailure(target_ +
                                   ": is a folder, cannot be replaced by a file (use - for "
                                   "standard output)");
    case OutputTarget::Kind::kOther:
      return Outcome::UsageFailure(target_ +
                                   ": is a block device, neither a file nor a stream (use - for "
                                   "standard output)");
    case OutputTarget::Kind::kFile:
      break;
  }
  // What a killed command left beside the output is repaired before this
  // one adds its own temporary there.
  RecoverDeadCommits({FolderOfFile(resolved_.FinalPath())}, FolderLocking::kTakeBriefly);
  tempPath_ = staged_.Stage(resolved_.FinalPath());
  if (tempPath_.empty()) {
    return Outcome::Failure(FileFailure(target_, FileOperation::kCreateBeside, errno));
  }
  return Outcome::Success();
}

int SingleOutput::StreamDescriptor() const {
  if (ToStandardOutput()) return STDOUT_FILENO;
  return IsStream() ? resolved_.Descriptor() : -1;
}

std::optional<FileIdentity> SingleOutput::Identity() const { return staged_.IdentityOf(tempPath_); }

int SingleOutput::OpenTemporary() const {
  const std::optional<FileIdentity> identity = Identity();
  if (!identity) {
    errno = ENOENT;
    return -1;
  }
  return OpenExpected(tempPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, *identity);
}

Outcome SingleOutput::Commit() {
  if (ToStandardOutput()) return Outcome::Success();
  std::string failedPath;
  if (!staged_.CommitAll(failedPath)) {
    return Outcome::Failure(FileFailure(failedPath, FileOperation::kReplace, errno));
  }
  return Outcome::Success();
}

namespace {

// Copies the file at path to fd; the message names outputName.
Outcome CopyFile(const std::string& path, int fd, const std::string& outputName) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Outcome::Failure(FileFailure(path, FileOperation::kOpen, errno));
  char buffer[65536];
  Outcome outcome = Outcome::Success();
  while (outcome.ok) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) outcome = Outcome::Failure(FileFailure(path, FileOperation::kRead, errno));
    if (n <= 0) break;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = write(fd, buffer + sent, static_cast<std::size_t>(n - sent));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        outcome =
            Outcome::Failure(FileFailure(outputName, FileOperation::kWrite, w < 0 ? errno : EIO));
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
  if (IsStream()) return CopyFile(path, StreamDescriptor(), Name());
  const int fd = OpenTemporary();
  if (fd < 0) return Outcome::Failure(FileFailure(target_, FileOperation::kWrite, errno));
  Outcome outcome = CopyFile(path, fd, target_);
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(target_, FileOperation::kWrite, errno));
  }
  return outcome;
}

}  // namespace brindlevar
