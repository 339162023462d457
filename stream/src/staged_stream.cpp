#include "stream/staged_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/private_folder.h"
#include "files/write_all.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

// The one name the private folder may hold, for a file system without
// O_TMPFILE, and only until the file is open.
constexpr const char kStagedName[] = "stream";

// An unnamed file in `folder`, or -1 with errno set.
int OpenUnnamed(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EISDIR and EINVAL are how kernels and file systems without O_TMPFILE
  // refuse it.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  const std::string path = folder + kStagedName;
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

}  // namespace

Outcome CopyAll(int from, const std::string& fromName, int to, const std::string& toName) {
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Outcome::Failure(FileFailure(fromName, FileOperation::kRead, errno));
    if (n == 0) return Outcome::Success();
    if (Outcome o = WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n)), toName);
        !o.ok) {
      return o;
    }
    offset += n;
  }
}

StagedStream::~StagedStream() {
  if (fd_ >= 0) close(fd_);
}

Outcome StagedStream::Open(const std::string& name) {
  PrivateFolder folder({kStagedName});
  if (folder.Ok()) fd_ = OpenUnnamed(folder.Path());
  if (fd_ >= 0) return Outcome::Success();
  return Outcome::Failure(name + ": cannot create a temporary file in " + folder.Parent() + ": " +
                          std::strerror(errno) + " (TMPDIR names the folder)");
}

Outcome StagedStream::Deliver(int fd, const std::string& name) const {
  return CopyAll(fd_, name + " (its temporary file)", fd, name);
}

}  // namespace brindlevar
