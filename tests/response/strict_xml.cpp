#include "strict_xml.h"

#include <cstddef>
#include <cstdint>
#include <set>

namespace brindlevar::testing {

namespace {

// The code points XML 1.0 allows as characters.
bool IsXmlChar(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Whether `name` (the text between '&' and ';') is a reference XML resolves
// without a DTD: one of the five predefined entities or a character number.
bool IsValidReference(std::string_view name) {
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  std::uint32_t code = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (code > 0x10FFFF) return false;
  }
  return IsXmlChar(code);
}

// What is wrong with character data or an attribute value as written in the
// document, or an empty string.
std::string CheckRawValue(std::string_view raw, bool attribute) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      return "control character " + std::to_string(byte);
    }
    if (attribute && raw[i] == '<') return "'<'";
    if (!attribute && raw.substr(i).starts_with("]]>")) return "']]>'";
    if (raw[i] != '&') continue;
    const std::size_t end = raw.find(';', i);
    const std::string_view reference =
        raw.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i + 1);
    if (end == std::string_view::npos || !IsValidReference(raw.substr(i + 1, end - i - 1))) {
      return "bad reference '" + std::string(reference.substr(0, 16)) + "'";
    }
    i = end;
  }
  return {};
}

// Checks `element` and everything below it, parsed without unescaping.
std::string CheckRawElement(const pugi::xml_node& element) {
  const std::string where = std::string(" in <") + element.name() + ">";
  std::set<std::string_view> names;
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    if (!names.insert(attribute.name()).second) {
      return std::string("duplicate attribute ") + attribute.name() + where;
    }
    if (std::string error = CheckRawValue(attribute.value(), true); !error.empty()) {
      return error + " in attribute " + attribute.name() + where;
    }
  }
  for (const pugi::xml_node& child : element.children()) {
    std::string error;
    if (child.type() == pugi::node_element) error = CheckRawElement(child);
    if (child.type() == pugi::node_pcdata) {
      error = CheckRawValue(child.value(), false);
      if (!error.empty()) error += " in text" + where;
    }
    if (!error.empty()) return error;
  }
  return {};
}

// Exactly one element at the top, and no text beside it. Parsed as a
// fragment, text outside the root is kept as nodes instead of dropped.
std::string CheckTopLevel(const pugi::xml_document& raw) {
  int elements = 0;
  for (const pugi::xml_node& node : raw.children()) {
    if (node.type() == pugi::node_element) ++elements;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      return "text outside the root element";
    }
  }
  if (elements == 0) return "no root element";
  if (elements > 1) return "more than one root element";
  return CheckRawElement(raw.document_element());
}

std::string ParseError(const pugi::xml_parse_result& result) {
  return std::string(result.description()) + " at offset " + std::to_string(result.offset);
}

}  // namespace

std::string LoadStrictXml(std::string_view text, pugi::xml_document& document) {
  document.reset();
  // Escapes, end-of-line and attribute white-space conversion off: the checks
  // need the values exactly as written.
  const unsigned rawOptions =
      (pugi::parse_default | pugi::parse_fragment) &
      ~(pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute);
  pugi::xml_document raw;
  const pugi::xml_parse_result rawResult =
      raw.load_buffer(text.data(), text.size(), rawOptions, pugi::encoding_utf8);
  if (!rawResult) return ParseError(rawResult);
  if (std::string error = CheckTopLevel(raw); !error.empty()) return error;

  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    document.reset();
    return ParseError(result);
  }
  return {};
}

}  // namespace brindlevar::testing
