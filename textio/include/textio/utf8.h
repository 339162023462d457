// Decoding one UTF-8 character, for the places that pass text from outside
// through unchanged only where it is well formed (messages, the plot's SVG).
#ifndef BRINDLEVAR_TEXTIO_UTF8_H
#define BRINDLEVAR_TEXTIO_UTF8_H

#include <cstddef>
#include <string_view>

namespace brindlevar {

struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;  // bytes; 0: no well-formed character here
};

// The character at the start of text, if its bytes are well-formed UTF-8:
// the shortest form, no surrogates, nothing beyond U+10FFFF. ASCII bytes
// decode as themselves.
inline Utf8Char DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {};
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return {};
  char32_t code = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return {};
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  return {code, length};
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_UTF8_H
