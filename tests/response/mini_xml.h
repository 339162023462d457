// A strict little XML reader for checking generated documents in tests:
// well-formedness (nesting, quoting, entity references, one root) and a tree
// of elements with unescaped attribute values and text to query.
#ifndef BRINDLEVAR_TESTS_RESPONSE_MINI_XML_H
#define BRINDLEVAR_TESTS_RESPONSE_MINI_XML_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brindlevar::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;  // values unescaped
  std::string text;                               // own character data, unescaped
  std::vector<std::unique_ptr<XmlElement>> children;

  std::string Attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  // This element and all below it, document order, that satisfy `match`.
  void Collect(const std::function<bool(const XmlElement&)>& match,
               std::vector<const XmlElement*>& found) const {
    if (match(*this)) found.push_back(this);
    for (const auto& child : children) child->Collect(match, found);
  }
};

struct XmlDocument {
  std::unique_ptr<XmlElement> root;  // null when not well-formed
  std::string error;                 // what was wrong and where
};

XmlDocument ParseXml(std::string_view text);

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_RESPONSE_MINI_XML_H
