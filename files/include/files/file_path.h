// The parts of a file path.
#ifndef BRINDLEVAR_FILES_FILE_PATH_H
#define BRINDLEVAR_FILES_FILE_PATH_H

#include <string>

namespace brindlevar {

// The folder of a file path, as a path FolderLock::Acquire accepts: "dir/"
// for "dir/name", "" (the working folder) for a bare name.
inline std::string FolderOfFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_FILE_PATH_H
