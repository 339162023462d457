// Text that goes into the one-line messages of the tool.
#ifndef BRINDLEVAR_REPORT_MESSAGE_TEXT_H
#define BRINDLEVAR_REPORT_MESSAGE_TEXT_H

#include <cstdint>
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

// Text from outside quoted as Quoted does, cut when it is longer than
// kKeptTextLength characters (textio/text_value_reader.h): its first ones,
// a marker and its length, 'abc…' (1000000 characters), so that a
// megabyte field makes a message of one short line and its first characters
// are never taken for the whole (and different) text. A cut never splits a
// UTF-8 character.
std::string QuotedCut(std::string_view text);
// The same for a text of which only the start, `kept`, is at hand: `length`
// characters in all, or at least that many when `atLeast`.
std::string QuotedCut(std::string_view kept, std::uint64_t length, bool atLeast);

// A number as the tool writes it (six significant digits).
std::string FormatForMessage(double value);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REPORT_MESSAGE_TEXT_H
