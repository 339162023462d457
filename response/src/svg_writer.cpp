/*
 * Escapes text for XML, prints numbers for a drawing and assembles an SVG document in one string.
 * Each element passes through StartTag, which indents by the current depth and escapes attribute
 * values, and the calling method then ends the tag in its own way. Open and Close move the depth
 * and must be paired; Take comes last, as it moves the text out.
 */
#include "svg_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

#include "response/response_plot.h"
#include "textio/utf8.h"

namespace brindlevar {

namespace {

// Length of the well-formed UTF-8 sequence XML may carry at the start of
// text, or 0 if there is none: U+FFFE and U+FFFF are not characters XML
// allows.
std::size_t Utf8SequenceLength(std::string_view text) {
  const Utf8Char c = DecodeUtf8(text);
  return c.code == 0xFFFE || c.code == 0xFFFF ? 0 : c.length;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          escaped += "&amp;";
          break;
        case '<':
          escaped += "&lt;";
          break;
        case '>':
          escaped += "&gt;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        case '\'':
          escaped += "&apos;";
          break;
        case '\t':
        case '\n':
        case '\r':
          escaped += static_cast<char>(c);
          break;
        default:
          // XML 1.0 allows no control character below 0x20 but tab, line feed and carriage return,
          // not even as a reference, so the others become '?'.
          escaped += c < 0x20 ? '?' : static_cast<char>(c);
          break;
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    // Only one byte is skipped after a bad sequence, so decoding resumes at the very next byte and
    // a valid character behind it survives.
    if (length == 0) {
      escaped += '?';
      ++i;
    } else {
      escaped.append(text.substr(i, length));
      i += length;
    }
  }
  return escaped;
}

}  // namespace brindlevar

namespace brindlevar::plot {

std::string Coordinate(double value) {
  // Anything that would round to zero is made a positive zero first: -0.004 would otherwise print
  // as "-0.00".
  if (std::fabs(value) < 0.005) value = 0.0;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 2);
  return std::string(buffer.data(), result.ptr);
}

std::string Value(double value) {
  if (value == 0.0) value = 0.0;  // no "-0" label
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

void SvgBuilder::Open(std::string_view tag, std::initializer_list<Attribute> attributes) {
  StartTag(tag, attributes);
  out_ += ">\n";
  ++depth_;
}

void SvgBuilder::Empty(std::string_view tag, std::initializer_list<Attribute> attributes) {
  StartTag(tag, attributes);
  out_ += "/>\n";
}

void SvgBuilder::WithText(std::string_view tag, std::initializer_list<Attribute> attributes,
                          std::string_view text) {
  StartTag(tag, attributes);
  out_ += '>';
  // The text stays on the line of its tags, so no line break or indentation becomes part of it.
  out_ += XmlEscape(text);
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

void SvgBuilder::Close(std::string_view tag) {
  // The depth drops before the indent is written, which lines the end tag up with its start tag.
  // No stack of names is kept: the caller must pass the tag it opened, and one Close too many
  // would make the depth negative, which Indent casts to a huge count.
  --depth_;
  Indent();
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

void SvgBuilder::Raw(std::string_view text) { out_ += text; }

std::string SvgBuilder::Take() { return std::move(out_); }

void SvgBuilder::Indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }

// Leaves the tag without its closing bracket, for the caller to add ">" or "/>". Tag and attribute
// names are written as given; only values are escaped.
void SvgBuilder::StartTag(std::string_view tag, std::initializer_list<Attribute> attributes) {
  Indent();
  out_ += '<';
  out_ += tag;
  for (const Attribute& attribute : attributes) {
    out_ += ' ';
    out_ += attribute.name;
    out_ += "=\"";
    out_ += XmlEscape(attribute.value);
    out_ += '"';
  }
}

}  // namespace brindlevar::plot
