// A file the tool opens by a path of its choosing, under the name its user
// knows.
#ifndef BRINDLEVAR_FILES_KNOWN_FILE_H
#define BRINDLEVAR_FILES_KNOWN_FILE_H

#include <optional>
#include <string>

#include "textio/file_identity.h"

namespace brindlevar {

// Where the file is (a staged temporary, or the file itself), the name
// messages give it, and the identity it must still have when it is opened
// again (none: open it as it is).
struct KnownFile {
  std::string path;
  std::string name;
  std::optional<FileIdentity> identity;

  static KnownFile Plain(const std::string& path) { return {path, path, std::nullopt}; }
  // For TextValueReader::Open and TextValueWriter::Open: null for none.
  const FileIdentity* Expected() const { return identity ? &*identity : nullptr; }
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_KNOWN_FILE_H
