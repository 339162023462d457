// The plot tests lean on this checker, so it must reject what a real XML
// parser rejects, or a broken document would pass them.
#include "tests/response/mini_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlevar::testing {
namespace {

// Each text breaks one rule of well-formedness. A rejection has two halves, a null root and a
// non-empty error, and both are checked so that neither can go missing unnoticed.
TEST(MiniXml, RejectsMalformedDocuments) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"unclosed root", "<svg>"},
      {"crossed tags", "<a><b></a></b>"},
      {"two roots", "<a/><b/>"},
      {"text after root", "<a/>x"},
      {"raw < in text", "<a>1 < 2</a>"},
      {"bare & in text", "<a>R&D</a>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"raw < in attribute", "<a b=\"<\"/>"},
      {"bare & in attribute", "<a b=\"x&y\"/>"},
      {"unquoted attribute", "<a b=1/>"},
      {"duplicate attribute", "<a b=\"1\" b=\"2\"/>"},
      {"attributes run together", "<a b=\"1\"c=\"2\"/>"},
      {"control character", std::string("<a>\x01</a>")},
      {"name starting with a digit", "<1a/>"},
  };
  for (const Case& c : cases) {
    const XmlDocument document = ParseXml(c.text);
    EXPECT_EQ(document.root, nullptr) << c.what;
    EXPECT_FALSE(document.error.empty()) << c.what;
  }
}

TEST(MiniXml, ReadsTreeAndUnescapes) {
  // The input also mixes what must be accepted around and inside the root: a declaration, a
  // comment, a trailing newline, both quote styles, and named next to numeric references, `&#62;`
  // being `>`.
  const XmlDocument document = ParseXml(
      "<?xml version=\"1.0\"?>\n<!-- c --><r a='&lt;&amp;&#62;'><t k=\"&quot;&apos;\">x &amp; "
      "y</t><e/></r>\n");
  // Fatal, because the lines below dereference the root.
  ASSERT_NE(document.root, nullptr) << document.error;
  EXPECT_EQ(document.root->name, "r");
  EXPECT_EQ(document.root->Attribute("a"), "<&>");
  // Fatal as well, since children 0 and 1 are indexed next. `<e/>` counts as a child although it
  // is empty.
  ASSERT_EQ(document.root->children.size(), 2u);
  EXPECT_EQ(document.root->children[0]->Attribute("k"), "\"'");
  EXPECT_EQ(document.root->children[0]->text, "x & y");
  EXPECT_EQ(document.root->children[1]->name, "e");
}

}  // namespace
}  // namespace brindlevar::testing
