// Opening a staged temporary again to write raw bytes into it (a plot, a
// copied kernel), only if it is still the file that was created.
#ifndef BRINDLEVAR_APP_STAGED_OPEN_H
#define BRINDLEVAR_APP_STAGED_OPEN_H

#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "textio/file_identity.h"

namespace brindlevar {

// Opens path for writing, emptied, if it is the regular file `expected`
// (never through a symbolic link, never another file swapped in); returns
// the descriptor, or -1 with errno set (ELOOP, ESTALE, ...). Without an
// identity the file is opened as it is.
int OpenStagedForWriting(const std::string& path, const std::optional<FileIdentity>& expected);

// Writes all of text to fd; the message names `name`.
Outcome WriteAll(int fd, std::string_view text, const std::string& name);
// The same, then closes fd.
Outcome WriteAllAndClose(int fd, std::string_view text, const std::string& name);

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_STAGED_OPEN_H
