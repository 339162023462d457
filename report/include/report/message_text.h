// Text that goes into the one-line messages of the tool.
#ifndef BRINDLEVAR_REPORT_MESSAGE_TEXT_H
#define BRINDLEVAR_REPORT_MESSAGE_TEXT_H

#include <string>
#include <string_view>

namespace brindlevar {

// Text from outside (a file's content, a path, an argument) made safe for a
// one-line message: well-formed UTF-8 stays as it is (a name in any script
// reads as the user typed it), while control characters (C0, DEL, C1) and
// bytes that are not well-formed UTF-8 become \xNN, and the backslash itself
// becomes \\, so that "\x99" in a message is never ambiguous and a newline in
// a folder name cannot split the line.
std::string EscapeForMessage(std::string_view text);

// Text from outside in single quotes, 'abc', as messages quote it (main
// escapes the whole message once, when it prints it).
std::string Quoted(std::string_view text);

// A number as the tool writes it (six significant digits).
std::string FormatForMessage(double value);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REPORT_MESSAGE_TEXT_H
