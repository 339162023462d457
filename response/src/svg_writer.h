// Writing an SVG document: elements and attributes, with every attribute
// value and text escaped in one place, and numbers printed the same way
// whatever the process locale.
//
// XmlEscape, the escaping itself, is declared in response/response_plot.h:
// it is part of what the plot promises about the names it shows.
#ifndef BRINDLEVAR_RESPONSE_SVG_WRITER_H
#define BRINDLEVAR_RESPONSE_SVG_WRITER_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace brindlevar::plot {

// Coordinates and sizes: two decimals, never "-0.00".
std::string Coordinate(double value);

// Values people read (band edges, rates): shortest of six significant
// digits, so 0.2 - 0.05 prints as "0.15".
std::string Value(double value);

struct Attribute {
  std::string_view name;
  std::string value;  // unescaped
};

// Builds the document in memory, one element per line, each nested element
// indented by two spaces.
class SvgBuilder {
 public:
  // <tag ...> on its own line; what follows is nested until Close(tag).
  void Open(std::string_view tag, std::initializer_list<Attribute> attributes);
  // <tag .../>
  void Empty(std::string_view tag, std::initializer_list<Attribute> attributes);
  // <tag ...>text</tag>
  void WithText(std::string_view tag, std::initializer_list<Attribute> attributes,
                std::string_view text);
  void Close(std::string_view tag);
  // Written as given, unescaped and unindented: the XML declaration.
  void Raw(std::string_view text);
  std::string Take();

 private:
  void Indent();
  void StartTag(std::string_view tag, std::initializer_list<Attribute> attributes);

  std::string out_;
  int depth_ = 0;
};

}  // namespace brindlevar::plot

#endif  // BRINDLEVAR_RESPONSE_SVG_WRITER_H
