/*
 * Carries one result to a stream, or to a file by way of a temporary staged beside it. Prepare
 * must come first, since it resolves the target and records the temporary's path that later calls
 * open. Content then enters through the descriptor from OpenForWriting or as a copy made by
 * Deliver. Commit comes last and puts a staged file in place or passes a staged stream on.
 */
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
  return RefuseInputIsOutput(inputs, target_);
}

Outcome SingleOutput::Prepare() {
  if (ToStandardOutput()) return CheckWritableDescriptor(STDOUT_FILENO, Name());
  if (Outcome o = resolved_.Resolve(target_); !o.ok) return o;
  if (Outcome o = resolved_.CheckWritable(target_, "a file"); !o.ok) return o;
  // A stream is not replaced, so nothing is staged and tempPath_ stays empty.
  if (resolved_.kind() == OutputTarget::Kind::kStream) return Outcome::Success();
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
    // No system call has failed here, so errno is set by hand for the callers that build their
    // message from it.
    errno = ENOENT;
    return -1;
  }
  return OpenExpected(tempPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, *identity);
}

Outcome SingleOutput::OpenForWriting(bool completedInPlace, int& fd) {
  fd = -1;
  if (IsStream() && completedInPlace) {
    if (Outcome o = stagedStream_.Open(Name()); !o.ok) return o;
    // The caller gets a duplicate it can close, while stagedStream_ keeps its own descriptor for
    // Commit to read the result from.
    fd = dup(stagedStream_.Descriptor());
  } else {
    fd = IsStream() ? dup(StreamDescriptor()) : OpenTemporary();
  }
  if (fd < 0) return Outcome::Failure(FileFailure(Name(), FileOperation::kCreate, errno));
  return Outcome::Success();
}

Outcome SingleOutput::Commit() {
  // An open staged stream means OpenForWriting was asked for in-place completion; without one, a
  // stream has already received its bytes directly.
  if (stagedStream_.Descriptor() >= 0) return stagedStream_.Deliver(StreamDescriptor(), Name());
  if (IsStream()) return Outcome::Success();
  std::string failedPath;
  if (!staged_.CommitAll(failedPath)) {
    return Outcome::Failure(FileFailure(failedPath, FileOperation::kReplace, errno));
  }
  return Outcome::Success();
}

namespace {

// Copies the file at path to fd; the message names outputName.
Outcome CopyFile(const std::string& path, int fd, const std::string& outputName) {
  // With O_NOFOLLOW a symbolic link as the last path component fails to open.
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Outcome::Failure(FileFailure(path, FileOperation::kOpen, errno));
  Outcome outcome = CopyAll(in, path, fd, outputName);
  close(in);
  return outcome;
}

}  // namespace

Outcome SingleOutput::Deliver(const std::string& path) {
  // The stream's descriptor is only borrowed, so unlike the temporary's it is not closed here.
  if (IsStream()) return CopyFile(path, StreamDescriptor(), Name());
  const int fd = OpenTemporary();
  if (fd < 0) return Outcome::Failure(FileFailure(target_, FileOperation::kWrite, errno));
  Outcome outcome = CopyFile(path, fd, target_);
  // The close comes first in the test so that it runs even after a failed copy. Its own error
  // counts only when the copy succeeded, which keeps the earlier failure as the one reported.
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(target_, FileOperation::kWrite, errno));
  }
  return outcome;
}

}  // namespace brindlevar
