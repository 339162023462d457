// Reads generated documents in tests: pugixml builds the tree, and the
// well-formedness rules its parser does not enforce are checked here, so that
// a test that reads a document back also proves it is well-formed XML.
//
// pugixml (1.13) rejects bad nesting, unclosed or mismatched tags, malformed
// names, unquoted attributes and unterminated comments, but accepts a second
// root element, text outside the root, duplicate attributes, '<' in an
// attribute value, a bare '&' or an unknown entity, "]]>" in text, and
// control characters; those are checked on the raw (unescaped) values.
#ifndef BRINDLEVAR_TESTS_RESPONSE_STRICT_XML_H
#define BRINDLEVAR_TESTS_RESPONSE_STRICT_XML_H

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace brindlevar::testing {

// Parses `text` into `document` with values unescaped. Returns an empty
// string when `text` is a well-formed XML document, otherwise what is wrong
// and where; `document` is then left empty.
std::string LoadStrictXml(std::string_view text, pugi::xml_document& document);

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_RESPONSE_STRICT_XML_H
