#include "report/message_text.h"

#include <algorithm>

#include "textio/number_format.h"
#include "textio/text_value_reader.h"
#include "textio/utf8.h"

namespace brindlevar {
namespace {

// Characters shown as they are. Not: C0 and C1 controls (C1 act on a
// terminal as C0 ones do), and the invisible ones that would make a message
// lie about what it quotes: zero-width characters, line and paragraph
// separators, bidirectional overrides and isolates (they reorder the rest of
// the line on screen), and the byte-order mark.
bool Printable(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
  if ((code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
      (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF) {
    return false;
  }
  return true;
}

}  // namespace

std::string EscapeForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  auto escape = [&](unsigned char byte) {
    escaped += "\\x";
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text.substr(i));
    if (c.length == 0 || !Printable(c.code)) {
      escape(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (c.code == '\\') {
      escaped += "\\\\";
    } else {
      escaped.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return escaped;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string QuotedCut(std::string_view kept, std::uint64_t length, bool atLeast) {
  if (length <= kKeptTextLength && length <= kept.size() && !atLeast) return Quoted(kept);
  std::size_t end = std::min(kept.size(), kKeptTextLength);
  // Back to the start of a character: a lead byte is not 10xxxxxx.
  while (end > 0 && end < kept.size() && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) {
    --end;
  }
  return Quoted(std::string(kept.substr(0, end)) + "\u2026") + " (" + (atLeast ? "at least " : "") +
         std::to_string(length) + " characters)";
}

std::string QuotedCut(std::string_view text) { return QuotedCut(text, text.size(), false); }

std::string FormatForMessage(double value) {
  char text[kMaxDoubleTextLength];
  return std::string(text, FormatDouble(value, text));
}

}  // namespace brindlevar
