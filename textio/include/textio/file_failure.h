// One wording, for every message of the tool, of what could not be done to
// a file and why: "NAME: cannot write: No space left on device".
#ifndef BRINDLEVAR_TEXTIO_FILE_FAILURE_H
#define BRINDLEVAR_TEXTIO_FILE_FAILURE_H

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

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
    case ESTALE:
      return "was replaced by another file while the run was using it";
    default:
      return std::strerror(error);
  }
}

// What could not be done, in the order of kFileOperationText.
enum class FileOperation {
  kOpen,          // open an existing file to read it
  kRead,          // read from it
  kCreate,        // open a file to write it
  kCreateBeside,  // create a temporary beside it (its folder is at fault)
  kWrite,         // write to it
  kReplace,       // give a finished temporary its final name
};
inline constexpr const char* kFileOperationText[] = {
    "cannot open",  "cannot read",   "cannot create", "cannot create a file beside it",
    "cannot write", "cannot replace"};

// "NAME: cannot OPERATION: REASON", with `error` an errno value.
inline std::string FileFailure(std::string_view name, FileOperation operation, int error) {
  const bool reading = operation == FileOperation::kOpen || operation == FileOperation::kRead;
  return std::string(name) + ": " + kFileOperationText[static_cast<std::size_t>(operation)] + ": " +
         DescribeFileError(error, reading);
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_FILE_FAILURE_H
