#include "report/message_text.h"

#include "textio/number_format.h"

namespace brindlevar {

std::string EscapeForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string FormatForMessage(double value) {
  char text[kMaxDoubleTextLength];
  return std::string(text, FormatDouble(value, text));
}

}  // namespace brindlevar
