/*
 * A small recursive-descent reader that turns XML text into a tree of elements or one error
 * message with an offset. Parse walks the text once from front to back: optional declaration,
 * white space and comments, one root element, then nothing but white space and comments.
 * ParseElement calls itself for each child, and all helpers share one cursor, pos_, which they
 * move forward as they consume. A failure inside an element is recorded in error_ and travels up
 * as a null pointer, which Parse turns into the document's error.
 */
#include "tests/response/mini_xml.h"

#include <cstdint>
#include <optional>

namespace brindlevar::testing {

namespace {

// One instance serves one parse, since neither the cursor nor the recorded error is ever reset.
// pos_ never passes text_.size(), which Starts relies on: substr throws beyond the end, but at the
// end yields an empty view that matches no prefix.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  XmlDocument Parse() {
    XmlDocument document;
    // Recognised only at offset 0. After a leading space, the declaration would be read as the
    // root element and fail at '?'. Its contents are skipped unchecked.
    if (Starts("<?xml")) {
      const std::size_t end = text_.find("?>", pos_);
      if (end == std::string_view::npos) return Fail("unterminated XML declaration");
      pos_ = end + 2;
    }
    SkipMisc();
    if (!Starts("<")) return Fail("no root element");
    auto root = ParseElement();
    if (!root) {
      document.error = error_;
      return document;
    }
    SkipMisc();
    if (pos_ != text_.size()) return Fail("content after the root element");
    document.root = std::move(root);
    return document;
  }

 private:
  // Builds a fresh document, so a root parsed before the failure is not handed out with the error.
  XmlDocument Fail(const std::string& message) {
    XmlDocument document;
    document.error = message + " at offset " + std::to_string(pos_);
    return document;
  }
  bool Starts(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  }
  static bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }
  // White space and comments between top-level items.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (!Starts("<!--")) return;
      // The search starts after the four opening characters, so the dashes of "<!-->" cannot also
      // close the comment.
      const std::size_t end = text_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) {
        pos_ = text_.size();
        return;
      }
      pos_ = end + 3;
    }
  }
  std::optional<std::string> ParseName() {
    if (AtEnd() || !IsNameStart(text_[pos_])) return std::nullopt;
    const std::size_t start = pos_;
    while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  // Appends the character an entity reference at pos_ ('&') stands for.
  bool ParseReference(std::string& out) {
    const std::size_t end = text_.find(';', pos_);
    if (end == std::string_view::npos || end - pos_ > 12) return false;
    const std::string_view name = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // Only the ASCII range is needed here; anything else is reported.
      std::uint32_t code = 0;
      const bool hex = name[1] == 'x';
      // "&#x41;" leaves the digits "41", so code becomes 4, then 4 * 16 + 1 = 65, and 'A' is
      // appended.
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
          digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          digit = c - 'A' + 10;
        if (digit < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        // Checked after each digit, which also keeps code far from overflow however many digits
        // follow.
        if (code > 0x7F) return false;
      }
      if (code < 0x20 && code != 0x9 && code != 0xA && code != 0xD) return false;
      out += static_cast<char>(code);
    } else {
      return false;
    }
    return true;
  }
  // Characters XML 1.0 does not allow anywhere in a document.
  static bool IsForbiddenControl(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and look like
    // controls without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
  }

  std::unique_ptr<XmlElement> ParseElement() {
    ++pos_;  // '<'
    auto element = std::make_unique<XmlElement>();
    auto name = ParseName();
    // DOCTYPE and CDATA sections end here too, as '!' cannot start a name.
    if (!name) return Error("bad element name");
    element->name = *name;
    for (;;) {
      const std::size_t before = pos_;
      SkipSpace();
      if (AtEnd()) return Error("unterminated start tag");
      if (Starts("/>")) {
        pos_ += 2;
        return element;
      }
      if (Starts(">")) {
        ++pos_;
        break;
      }
      // No space was skipped and the tag did not close, as before b in a="1"b="2".
      if (pos_ == before) return Error("attributes must be separated by white space");
      auto key = ParseName();
      if (!key) return Error("bad attribute name");
      SkipSpace();
      if (!Starts("=")) return Error("attribute without '='");
      ++pos_;
      SkipSpace();
      if (AtEnd() || (text_[pos_] != '"' && text_[pos_] != '\''))
        return Error("unquoted attribute value");
      const char quote = text_[pos_++];
      std::string value;
      for (;;) {
        if (AtEnd()) return Error("unterminated attribute value");
        const char c = text_[pos_];
        if (c == quote) {
          ++pos_;
          break;
        }
        if (c == '<') return Error("'<' in attribute value");
        if (IsForbiddenControl(c)) return Error("control character in attribute value");
        if (c == '&') {
          if (!ParseReference(value)) return Error("bad entity reference in attribute value");
          continue;
        }
        value += c;
        ++pos_;
      }
      // emplace leaves an existing key untouched and reports false, so a repeat is caught without
      // a separate lookup.
      if (!element->attributes.emplace(*key, value).second)
        return Error("duplicate attribute " + *key);
    }
    // Content.
    for (;;) {
      if (AtEnd()) return Error("missing end tag for " + element->name);
      const char c = text_[pos_];
      // End tags and comments must be tested before the plain '<' below, which would take them for
      // children.
      if (Starts("</")) {
        pos_ += 2;
        auto end = ParseName();
        if (!end || *end != element->name) return Error("end tag does not match " + element->name);
        SkipSpace();
        if (!Starts(">")) return Error("unterminated end tag");
        ++pos_;
        return element;
      }
      if (Starts("<!--")) {
        const std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return Error("unterminated comment");
        pos_ = end + 3;
        continue;
      }
      if (c == '<') {
        auto child = ParseElement();
        // The child has already recorded its error.
        if (!child) return nullptr;
        element->children.push_back(std::move(child));
        continue;
      }
      if (c == '&') {
        if (!ParseReference(element->text)) return Error("bad entity reference in text");
        continue;
      }
      if (c == '>' && Starts("]]>")) return Error("']]>' in text");
      if (IsForbiddenControl(c)) return Error("control character in text");
      // Text around children is joined: "a<b/>c" gives "ac", and where the child stood is not
      // kept.
      element->text += c;
      ++pos_;
    }
  }
  std::unique_ptr<XmlElement> Error(const std::string& message) {
    // The first message wins, so the innermost cause is what Parse reports.
    if (error_.empty()) error_ = message + " at offset " + std::to_string(pos_);
    return nullptr;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

XmlDocument ParseXml(std::string_view text) { return Parser(text).Parse(); }

}  // namespace brindlevar::testing
