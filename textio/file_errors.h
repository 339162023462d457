// One wording, for every message of the tool, of why a file could not be
// opened, read or written.
#ifndef BRINDLEVAR_TEXTIO_FILE_ERRORS_H
#define BRINDLEVAR_TEXTIO_FILE_ERRORS_H

#include <cerrno>
#include <cstring>
#include <string>

namespace brindlevar {

// The reason for errno value `error`: the system's words, except where the
// tool has plainer ones for a file it reads ("file not found"), or where the
// error comes from the tool's own checks (a staged file replaced behind its
// back).
inline std::string DescribeFileError(int error, bool reading = true) {
  switch (error) {
    case ENOENT:
      return reading ? "file not found" : std::strerror(error);
    case EISDIR:
      return reading ? "is a folder, not a file" : std::strerror(error);
    case ELOOP:
      return "is a symbolic link, not the file this run created";
    case ESTALE:
      return "was replaced by another file while the run was using it";
    default:
      return std::strerror(error);
  }
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_FILE_ERRORS_H
