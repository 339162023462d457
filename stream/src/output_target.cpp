#include "stream/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include "files/file_path.h"
#include "textio/file_failure.h"
#include "textio/file_identity.h"

namespace brindlevar {
namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// The descriptor number a path of the process's own descriptor table names
// (/dev/fd/N, /proc/self/fd/N, /proc/<own pid>/fd/N), or -1. Opening such a
// name anew would start a regular file from its beginning again and fails
// for a socket; writing into the descriptor itself does what a shell's >&N
// does.
int OwnDescriptorNamed(const std::string& path) {
  const std::string ownPid = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(ownPid)}) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    int number = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || number > (INT_MAX - 9) / 10) return -1;
      number = number * 10 + (path[i] - '0');
    }
    return number;
  }
  return -1;
}

std::string LinkLoop(const std::string& name) {
  return name + ": cannot write: too many levels of symbolic links";
}

// The regular file `name` is, by identity: "-" is the descriptor
// `standard`; anything else is followed through its links (/dev/stdin and
// /dev/fd/N lead to what that descriptor is).
std::optional<FileIdentity> RegularFileNamed(const std::string& name, int standard) {
  struct stat info {};
  const int status = name == "-" ? fstat(standard, &info) : stat(name.c_str(), &info);
  if (status != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity::Of(info);
}

Outcome BlockDeviceRefused(const std::string& name) {
  return Outcome::UsageFailure(name +
                               ": is a block device; an output is a file or a stream (a "
                               "character device, a FIFO or a socket), never a disk");
}

bool IsBlockDevice(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISBLK(info.st_mode);
}

}  // namespace

Outcome CheckWritableDescriptor(int fd, const std::string& name) {
  return IsBlockDevice(fd) ? BlockDeviceRefused(name) : Outcome::Success();
}

Outcome RefuseInputIsOutput(const std::vector<std::string>& inputs, const std::string& output) {
  const std::optional<FileIdentity> written = RegularFileNamed(output, STDOUT_FILENO);
  if (!written) return Outcome::Success();
  for (const std::string& input : inputs) {
    if (input.empty() || RegularFileNamed(input, STDIN_FILENO) != written) continue;
    const auto named = [](const std::string& path, const char* standard) {
      return path == "-" ? std::string(standard) : path;
    };
    return Outcome::UsageFailure(named(input, "standard input") + ": input file is output file " +
                                 named(output, "standard output") + "; choose another output");
  }
  return Outcome::Success();
}

Outcome OutputTarget::CheckWritable(const std::string& name, const std::string& what) const {
  switch (kind_) {
    case Kind::kFolder:
      return Outcome::UsageFailure(name + ": is a folder, cannot be replaced by " + what);
    case Kind::kOther:
      return BlockDeviceRefused(name);
    default:
      return Outcome::Success();
  }
}

OutputTarget::~OutputTarget() {
  if (ownsDescriptor_) close(fd_);
}

Outcome OutputTarget::Resolve(const std::string& name, bool openStream) {
  std::string path = name;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (const int own = OwnDescriptorNamed(path); own >= 0) {
      const int flags = fcntl(own, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return Outcome::Failure(FileFailure(name, FileOperation::kWrite, EBADF));
      }
      kind_ = IsBlockDevice(own) ? Kind::kOther : Kind::kStream;
      fd_ = own;
      return Outcome::Success();
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (error == ELOOP) return Outcome::Failure(LinkLoop(name));
      // A name that does not exist yet is created; what keeps it from being
      // created is for the staging to report.
      if (links == 0) {
        finalPath_ = name;
        return Outcome::Success();
      }
      if (error == ENOENT) {
        return Outcome::Failure(name + ": cannot write: is a symbolic link to " + path +
                                ", which does not exist");
      }
      return Outcome::Failure(FileFailure(name, FileOperation::kOpen, error));
    }
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = readlink(path.c_str(), target, sizeof target);
      if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return Outcome::Failure(
            FileFailure(name, FileOperation::kOpen, length < 0 ? errno : ENAMETOOLONG));
      }
      const std::string next(target, static_cast<std::size_t>(length));
      path = !next.empty() && next.front() == '/' ? next : FolderOfFile(path) + next;
      continue;
    }
    finalPath_ = path;
    if (S_ISREG(info.st_mode)) {
      kind_ = Kind::kFile;
    } else if (S_ISDIR(info.st_mode)) {
      kind_ = Kind::kFolder;
    } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
      kind_ = Kind::kStream;
      if (!openStream) return Outcome::Success();
      const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Outcome::Failure(FileFailure(name, FileOperation::kOpen, errno));
      fd_ = fd;
      ownsDescriptor_ = true;
    } else {
      kind_ = Kind::kOther;
    }
    return Outcome::Success();
  }
  return Outcome::Failure(LinkLoop(name));
}

}  // namespace brindlevar
