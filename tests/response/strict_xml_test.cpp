// The plot tests lean on this reader, so it must reject every malformed
// document, including those pugixml's own parser lets through, or a broken
// document would pass them.
#include "strict_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlevar::testing {
namespace {

// Each text breaks one rule of well-formedness. Some are stopped by pugixml's parser, the others
// by the checks on the raw values. For "&#1;" the number parses to 1, which is not an XML
// character, while "&#x110000;" is given up as soon as the running code passes 0x10FFFF.
TEST(StrictXml, RejectsMalformedDocuments) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"only a declaration", "<?xml version=\"1.0\"?>"},
      {"unclosed root", "<svg>"},
      {"crossed tags", "<a><b></a></b>"},
      {"end tag with attribute", "<a></a x>"},
      {"unterminated comment", "<a><!-- x</a>"},
      {"two roots", "<a/><b/>"},
      {"text after root", "<a/>x"},
      {"text before root", "x<a/>"},
      {"raw < in text", "<a>1 < 2</a>"},
      {"bare & in text", "<a>R&D</a>"},
      {"& without ;", "<a>&amp</a>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"reference to a control character", "<a>&#1;</a>"},
      {"reference beyond U+10FFFF", "<a>&#x110000;</a>"},
      {"]]> in text", "<a>]]></a>"},
      {"raw < in attribute", "<a b=\"<\"/>"},
      {"bare & in attribute", "<a b=\"x&y\"/>"},
      {"unknown entity in attribute", "<a b=\"&nbsp;\"/>"},
      {"unquoted attribute", "<a b=1/>"},
      {"duplicate attribute", "<a b=\"1\" b=\"2\"/>"},
      {"duplicate attribute in a child", "<a><c b=\"1\" b=\"1\"/></a>"},
      {"attributes run together", "<a b=\"1\"c=\"2\"/>"},
      {"control character in text", std::string("<a>\x01</a>")},
      {"control character in attribute", std::string("<a b=\"\x1f\"/>")},
      {"control character deep down", std::string("<a><b><c>\x08</c></b></a>")},
      {"name starting with a digit", "<1a/>"},
  };
  for (const Case& c : cases) {
    pugi::xml_document document;
    const std::string error = LoadStrictXml(c.text, document);
    // Only the presence of an error is required, since part of the wording comes from pugixml
    // itself.
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(document.first_child().empty()) << c.what;
  }
}

// The declaration, the comment and the newline after the root lie outside the root element, so
// this also shows that they do not count as stray text or as a second root.
TEST(StrictXml, ReadsTreeAndUnescapes) {
  pugi::xml_document document;
  const std::string error = LoadStrictXml(
      "<?xml version=\"1.0\"?>\n<!-- c --><r a='&lt;&amp;&#62;'><t k=\"&quot;&apos;\">x &amp; "
      "y &#xe9;&#233;</t><e/></r>\n",
      document);
  // The lookups below need a loaded tree, so a failure stops the test here.
  ASSERT_EQ(error, "");
  const pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "r");
  EXPECT_STREQ(root.attribute("a").value(), "<&>");
  const pugi::xml_node t = root.child("t");
  EXPECT_STREQ(t.attribute("k").value(), "\"'");
  // Hexadecimal e9 is 14 * 16 + 9 = 233, so both references name the same character, which is the
  // two bytes c3 a9 in UTF-8.
  EXPECT_STREQ(t.child_value(), "x & y \xc3\xa9\xc3\xa9");
  EXPECT_TRUE(root.child("e"));
}

}  // namespace
}  // namespace brindlevar::testing
