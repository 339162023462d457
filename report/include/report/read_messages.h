// Messages about files that are read: one wording for every reader of the
// tool (the parameter file, kernel files, the input wave).
#ifndef BRINDLEVAR_REPORT_READ_MESSAGES_H
#define BRINDLEVAR_REPORT_READ_MESSAGES_H

#include <string>

#include "textio/text_value_reader.h"

namespace brindlevar {

// "PATH: cannot open: WHY" for a reader whose Open failed.
std::string OpenFailureMessage(const std::string& path, const TextValueReader& reader);

// The message for a read that delivered no valid value: the file, the line
// and what was wrong with the text there. `what` names the value ("sample",
// "kernel length"); `expectedWhere` completes "missing (expected ...)".
std::string ReadFailureMessage(const std::string& path, const TextValueReader& reader,
                               const std::string& what, const std::string& expectedWhere);

// The read found no value at all: the end of the file, or an empty line.
bool IsMissing(ReadStatus status);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REPORT_READ_MESSAGES_H
