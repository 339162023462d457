// What a message shows of text from outside: readable names as they are,
// nothing a terminal would act on or hide.
#include "report/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlevar {
namespace {

TEST(EscapeForMessage, KeepsReadableTextAndEscapesWhatATerminalWouldActOnOrHide) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Refused bytes are written one by one as \x and two upper-case hex digits. A backslash is
  // doubled, so a literal \x99 in a name cannot pass for an escaped byte. C0 AF would decode to a
  // slash and F4 90 80 80 to U+110000, both invalid UTF-8. Some literals are split because a hex
  // escape takes in every hex digit after it, such as the e of "es".
  const Case cases[] = {
      {"plain ASCII", "data/in put.txt", "data/in put.txt"},
      {"Latin letters",
       "donn\xC3\xA9"
       "es/\xC3\xBC.txt",
       "donn\xC3\xA9"
       "es/\xC3\xBC.txt"},
      {"CJK and a four-byte character", "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5",
       "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5"},
      {"newline and escape", "a\nb\x1B[2J", "a\\x0Ab\\x1B[2J"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"backslash", "C:\\x99", "C:\\\\x99"},
      {"C1 control NEL as UTF-8", "a\xC2\x85z", "a\\xC2\\x85z"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "4",
       "\\xEF\\xBB\\xBF4"},
      {"right-to-left override",
       "a\xE2\x80\xAE"
       "txt",
       "a\\xE2\\x80\\xAEtxt"},
      {"line separator", "a\xE2\x80\xA8z", "a\\xE2\\x80\\xA8z"},
      {"lone continuation byte", "a\x80z", "a\\x80z"},
      {"invalid lead byte", "\xFF\xFE", "\\xFF\\xFE"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"surrogate half", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"cut short at the end", "ok\xE6\x97", "ok\\xE6\\x97"},
  };
  for (const Case& c : cases) {
    // The row's name is streamed because no trace is set, and EXPECT lets the remaining rows run.
    EXPECT_EQ(EscapeForMessage(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace brindlevar
