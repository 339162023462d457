// Raw bytes into a descriptor: a plot, a copied kernel.
#ifndef BRINDLEVAR_FILES_WRITE_ALL_H
#define BRINDLEVAR_FILES_WRITE_ALL_H

#include <string>
#include <string_view>

#include "report/outcome.h"

namespace brindlevar {

// Writes all of text to fd; the message names `name`.
Outcome WriteAll(int fd, std::string_view text, const std::string& name);
// The same, then closes fd.
Outcome WriteAllAndClose(int fd, std::string_view text, const std::string& name);

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_WRITE_ALL_H
