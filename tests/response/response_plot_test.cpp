/*
 * Renders filter response curves to SVG, parses the text back with pugixml and checks that
 * structure, labels and coordinates agree with the numbers that went in. RenderedPlot holds the
 * text, the parsed tree and the load error together; nodes are handles into that tree, so a plot
 * must outlive the nodes taken from it. Find picks elements by name and class, Number and Points
 * turn attributes into values, and PlotArea and ValueAxis predict where a value should be drawn.
 * The fixture tests share one plot that is rendered once and only read, while the other tests
 * render their own.
 */
#include "response/response_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "response/frequency_response.h"
#include "strict_xml.h"
#include "test_kernels.h"

namespace brindlevar {
namespace {

using Node = pugi::xml_node;

// The order is shared: BandCurves pairs these with its kernel pointers by index, and the fixture
// test expects panel i to be titled with entry i.
const char* const kNames[] = {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"};

// Computes the five standard curves in the order of `kNames`. The pointers refer to members of the
// local `k`, so they are good only inside this function; the curves are returned by value.
std::vector<ResponseCurve> BandCurves(std::uint32_t m, double centre, double halfWidth) {
  const testing::BandKernels k = testing::MakeBandKernels(m, centre, halfWidth);
  const std::vector<double>* kernels[] = {&k.lowPass, &k.lowPass2, &k.highPass, &k.notch,
                                          &k.bandPass};
  std::vector<ResponseCurve> curves;
  for (int i = 0; i < 5; ++i) curves.push_back(ComputeResponseCurve(kNames[i], *kernels[i]));
  return curves;
}

// `root` and the elements below it named `name` (and of class `cls`), in
// document order.
std::vector<Node> Find(const Node& root, const std::string& name, const std::string& cls = "") {
  // For "text" and "panel-title" the query is `descendant-or-self::text[@class='panel-title']`.
  // The class must equal the whole attribute value, so an element carrying two classes would not
  // match. The names need no prefix although the document declares a default namespace, because
  // pugixml does not resolve namespaces.
  const std::string query =
      "descendant-or-self::" + name + (cls.empty() ? "" : "[@class='" + cls + "']");
  pugi::xpath_node_set found = root.select_nodes(query.c_str());
  // XPath results come in no promised order. Callers index the result and compare it with ordered
  // lists, so it has to be sorted into document order first.
  found.sort();
  std::vector<Node> nodes;
  for (const pugi::xpath_node& node : found) nodes.push_back(node.node());
  return nodes;
}

// A missing attribute reads as an empty string, which Number then turns into nothing, so absence
// shows up as a failed comparison or an empty optional.
std::string Attribute(const Node& node, const char* name) { return node.attribute(name).value(); }

// `child_value` gives an element's own first piece of text, not that of its descendants. An
// element without text contributes an empty string, so the result has one entry per element.
std::vector<std::string> Texts(const std::vector<Node>& elements) {
  std::vector<std::string> texts;
  for (const Node& e : elements) texts.push_back(e.child_value());
  return texts;
}

// A substring search over the `text` elements only. Used negatively, as with "cycles" or "band",
// it therefore rules the word out of titles, labels and panel names alike.
bool HasText(const Node& root, const std::string& text) {
  for (const std::string& own : Texts(Find(root, "text"))) {
    if (own.find(text) != std::string::npos) return true;
  }
  return false;
}

// The frequency tick labels of a panel, left to right: the centred texts of
// its tick-label group (the dB labels are right-aligned).
std::vector<Node> FrequencyTickLabels(const Node& panel) {
  // Nothing is sorted by x here: left to right is simply the document order that Find returns, so
  // a renderer that wrote its labels in another order would fail the comparisons.
  std::vector<Node> labels;
  for (const Node& text : Find(panel, "text")) {
    if (std::string(text.parent().attribute("class").value()) == "tick-labels" &&
        Attribute(text, "text-anchor") == "middle") {
      labels.push_back(text);
    }
  }
  return labels;
}

// A whole attribute value as one number, or nothing.
std::optional<double> Number(const std::string& text) {
  double value = 0.0;
  // `from_chars` ignores the locale and skips no leading blanks. It stops at the first character
  // it cannot use, so the end pointer must be checked too: "12px" parses as 12 but is refused. It
  // does accept "nan" and "inf", which is why Points tests for finite values itself.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Point {
  double x;
  double y;
};

// "x,y x,y ...": every coordinate must be a plain decimal number.
std::vector<Point> Points(const std::string& text, std::string& error) {
  // For "1,2 3,4" the first pair ends at 3 and `pos` moves to 4; the second finds no blank, ends
  // at 7, and `pos` becomes 8, which ends the loop. Two blanks in a row give an empty pair and so
  // an error. Empty input gives no points and no error, so callers check the count as well.
  // `error` is written only on failure and must be passed in empty.
  std::vector<Point> points;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    const std::size_t comma = pair.find(',');
    const auto x = comma == std::string::npos ? std::nullopt : Number(pair.substr(0, comma));
    // The split is at the first comma, so in "1,2,3" the second part is "2,3", which Number
    // refuses because it cannot use the whole of it.
    const auto y = comma == std::string::npos ? std::nullopt : Number(pair.substr(comma + 1));
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
      error = "bad vertex '" + pair + "'";
      return {};
    }
    points.push_back({*x, *y});
    pos = end + 1;
  }
  return points;
}

// Where the curves are drawn, read back from the clip rectangle; panel
// coordinates (each panel is translated as a whole).
struct PlotArea {
  double left, top, width, height;
  // Takes cycles per sample, with 0.5 at the right edge. A value in Hz must be divided by the
  // sample rate first: 2000 Hz at a rate of 8000 is 0.25, the middle of the area.
  double X(double frequency) const { return left + frequency / 0.5 * width; }
  // SVG y grows downward, so the top level maps to `top` and lower levels to larger y. Levels
  // beyond the scale are extrapolated rather than clamped, which lets tests compute positions just
  // outside the area.
  double Y(double db) const {
    return top + (kPlotTopDb - db) / (kPlotTopDb - kPlotBottomDb) * height;
  }
};

// Takes the document by value so that its text can be moved out. The check is non-fatal because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::string SvgOf(PlotDocument document) {
  EXPECT_TRUE(document.ok()) << document.error;
  return std::move(document.svg);
}

class RenderedPlot {
 public:
  // The other two constructors end here, so loading happens in one place. Loading errors are kept
  // rather than reported at once; Root reports them when a test asks for the tree.
  explicit RenderedPlot(std::string text)
      : svg(std::move(text)), error(testing::LoadStrictXml(svg, document)) {}
  RenderedPlot(const PlotBand& band, const std::vector<ResponseCurve>& curves)
      : RenderedPlot(RenderResponsePlot(band, curves)) {}
  // This overload of RenderResponsePlot can refuse its options and returns a PlotDocument, so the
  // result goes through SvgOf, which records a failure if there is an error. Tests that expect a
  // refusal call the renderer directly.
  RenderedPlot(const PlotOptions& options, const std::vector<ResponseCurve>& curves)
      : RenderedPlot(SvgOf(RenderResponsePlot(options, curves))) {}

  // Null (with a failure recorded) unless the document is well-formed.
  Node Root() const {
    // The failure recorded here does not stop the test. Callers follow up with
    // `ASSERT_TRUE(root)`, which does.
    EXPECT_EQ(error, "");
    return document.document_element();
  }
  PlotArea Area() const {
    // The document must hold exactly one clip path, shared by the panels, with the rectangle as
    // its first child. A missing clip path or a coordinate that is not a number makes `at` or
    // `value` throw, which ends the test instead of returning a made-up area.
    const auto clips = Find(document.document_element(), "clipPath");
    EXPECT_EQ(clips.size(), 1u);
    const Node rect = clips.at(0).first_child();
    return {Number(Attribute(rect, "x")).value(), Number(Attribute(rect, "y")).value(),
            Number(Attribute(rect, "width")).value(), Number(Attribute(rect, "height")).value()};
  }

  // The declaration order matters: members are initialised in this order, and loading `error`
  // reads `svg` and fills `document`, so both must already be constructed.
  std::string svg;
  pugi::xml_document document;
  std::string error;
};

class ResponsePlotTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so five kernels are computed and rendered a
  // single time. The tests must not change the shared objects, or their results would depend on
  // the order they run in.
  static void SetUpTestSuite() {
    // Centre 0.2 and half width 0.05 give the band 0.15 to 0.25 that the label and edge checks
    // below expect.
    curves_ = new std::vector<ResponseCurve>(BandCurves(299, 0.2, 0.05));
    plot_ = new RenderedPlot(PlotBand{299, 0.2, 0.05}, *curves_);
  }
  static void TearDownTestSuite() {
    delete plot_;
    delete curves_;
    plot_ = nullptr;
    curves_ = nullptr;
  }
  static std::vector<ResponseCurve>* curves_;
  static RenderedPlot* plot_;
};
std::vector<ResponseCurve>* ResponsePlotTest::curves_ = nullptr;
RenderedPlot* ResponsePlotTest::plot_ = nullptr;

TEST_F(ResponsePlotTest, IsAWellFormedSelfContainedSvgDocument) {
  const Node root = plot_->Root();
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.name(), "svg");
  EXPECT_EQ(Attribute(root, "xmlns"), "http://www.w3.org/2000/svg");
  const auto width = Number(Attribute(root, "width"));
  const auto height = Number(Attribute(root, "height"));
  // Number refuses a unit such as "px", so this also demands bare numbers. The viewBox is then
  // compared as text, which means one user unit is one unit of the page size.
  ASSERT_TRUE(width && height);
  EXPECT_EQ(Attribute(root, "viewBox"),
            "0 0 " + Attribute(root, "width") + " " + Attribute(root, "height"));
  EXPECT_GT(*height, *width);  // five panels stacked

  EXPECT_TRUE(Find(root, "script").empty());
  // These search the raw text, so style rules are covered as well as attributes, and "href" also
  // catches "xlink:href". A plain search for "http" would not do, as the namespace declaration
  // contains it.
  EXPECT_EQ(plot_->svg.find("href"), std::string::npos);
  EXPECT_EQ(plot_->svg.find("@import"), std::string::npos);
  EXPECT_EQ(plot_->svg.find("url(http"), std::string::npos);
}

TEST_F(ResponsePlotTest, DrawsOneClippedPolylinePerCurveInItsOwnNamedPanel) {
  const Node root = plot_->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(Find(root, "polyline").size(), 5u);
  const auto panels = Find(root, "g", "panel");
  ASSERT_EQ(panels.size(), 5u);

  // The id is read from the document instead of being written out here, so it may change as long
  // as the curves refer to the same one.
  const std::string clipId = Attribute(Find(root, "clipPath").at(0), "id");
  const PlotArea area = plot_->Area();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(Texts(Find(panels[i], "text", "panel-title")), std::vector<std::string>{kNames[i]});
    const auto lines = Find(panels[i], "polyline", "curve");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Attribute(lines[0], "clip-path"), "url(#" + clipId + ")");
    std::string error;
    const std::vector<Point> points = Points(Attribute(lines[0], "points"), error);
    ASSERT_TRUE(error.empty()) << error;
    // A curve of this length must not be thinned. Vertex j then belongs to sample j, which the
    // loop below relies on.
    ASSERT_EQ(points.size(), (*curves_)[i].frequency.size());
    EXPECT_NEAR(points.front().x, area.left, 0.01);
    EXPECT_NEAR(points.back().x, area.left + area.width, 0.01);
    // Drawn where the numbers say: every vertex, to the printed precision.
    for (std::size_t j = 0; j < points.size(); ++j) {
      // Levels off the scale are drawn up to 5 dB beyond it, outside the clip rectangle, so that
      // the line leaves the panel instead of running along its edge.
      const double db =
          std::clamp((*curves_)[i].magnitudeDb[j], kPlotBottomDb - 5.0, kPlotTopDb + 5.0);
      // The tolerance is just over half of 0.01, so it admits rounding to two decimals and little
      // else. The check is fatal so that a shifted curve reports one vertex and not all of them.
      ASSERT_NEAR(points[j].x, area.X((*curves_)[i].frequency[j]), 0.006) << "vertex " << j;
      ASSERT_NEAR(points[j].y, area.Y(db), 0.006) << "vertex " << j;
    }
  }
}

TEST_F(ResponsePlotTest, LabelsTitleAxesTicksAndBandEdges) {
  const Node root = plot_->Root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(HasText(root, "M = 299, band 0.15 to 0.25 cycles/sample"));
  EXPECT_TRUE(HasText(root, "frequency (cycles/sample)"));
  const std::vector<std::string> texts = Texts(Find(root, "text"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "magnitude (dB)"), 5);
  // Each panel labels its own axes; "0" is on both.
  const std::pair<const char*, int> ticks[] = {{"0", 10},   {"-20", 5}, {"-60", 5}, {"-120", 5},
                                               {"0.05", 5}, {"0.3", 5}, {"0.5", 5}};
  // The count compares whole labels, so "0" is not found inside "0.05". The labels 0.15 and 0.25
  // are left out of the table because the band edges take their places, which is checked below.
  for (const auto& [tick, count] : ticks) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), tick), count) << tick;
  }

  const PlotArea area = plot_->Area();
  for (const Node& panel : Find(root, "g", "panel")) {
    const auto edges = Find(panel, "line", "band-edge");
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_NEAR(Number(Attribute(edges[0], "x1")).value(), area.X(0.15), 0.01);
    EXPECT_NEAR(Number(Attribute(edges[1], "x1")).value(), area.X(0.25), 0.01);
    for (const Node& edge : edges) {
      EXPECT_FALSE(Attribute(edge, "stroke-dasharray").empty());
      // Equal x values, compared as text, make the line exactly vertical.
      EXPECT_EQ(Attribute(edge, "x1"), Attribute(edge, "x2"));
    }
    EXPECT_EQ(Texts(Find(panel, "text", "band-edge-label")),
              (std::vector<std::string>{"0.15", "0.25"}));
    // The band's own labels replace the tick labels at the same places.
    std::size_t fifteens = 0;
    // Adds one for each label that equals "0.15". That value is both a tick and the lower band
    // edge, so without the replacement the count would be 2.
    for (const auto& text : Texts(Find(panel, "text"))) fifteens += text == "0.15";
    EXPECT_EQ(fifteens, 1u);
  }
}

TEST(ResponsePlot, MarksOnlyBandEdgesThatLieOnTheAxis) {
  struct Case {
    double centre, halfWidth;
    std::string title;
    std::vector<std::string> labels;
  };
  // The edges are centre minus and plus half width. For 0.05 and 0.1 they are -0.05 and 0.15: the
  // title keeps both, but only 0.15 lies on the axis and is marked. A band of zero width gets one
  // mark, not two on top of each other. The axis ends count as on the axis, so 0 and 0.5 are both
  // marked, and a NaN band marks nothing.
  const Case cases[] = {
      {0.05, 0.1, "band -0.05 to 0.15 cycles/sample", {"0.15"}},
      {0.45, 0.1, "band 0.35 to 0.55 cycles/sample", {"0.35"}},
      {0.2, 0.0, "band 0.2 to 0.2 cycles/sample", {"0.2"}},
      {0.25, 0.25, "band 0 to 0.5 cycles/sample", {"0", "0.5"}},
      {std::numeric_limits<double>::quiet_NaN(), 0.1, "band nan to nan cycles/sample", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The curves come from the same ordinary band in each case, so only the marking varies.
    const RenderedPlot plot(PlotBand{40, c.centre, c.halfWidth}, BandCurves(40, 0.2, 0.05));
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    EXPECT_TRUE(HasText(root, "M = 40, " + c.title));
    for (const Node& panel : Find(root, "g", "panel")) {
      EXPECT_EQ(Find(panel, "line", "band-edge").size(), c.labels.size());
      EXPECT_EQ(Texts(Find(panel, "text", "band-edge-label")), c.labels);
    }
  }
}

TEST(ResponsePlot, EscapesCurveNamesAndKeepsTheDocumentWellFormed) {
  // Combines the five markup characters, a control character, a valid two-byte character and two
  // bytes that are not valid UTF-8.
  const std::string tricky = "A<B & \"C\" 'D' > \x01 caf\xc3\xa9 \xff\xfe";
  std::vector<ResponseCurve> curves{ComputeResponseCurve(tricky, std::vector<double>{1.0}, 5)};
  const RenderedPlot plot(PlotBand{10, 0.2, 0.05}, curves);
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  // Escaping has to be checked in the raw text, because the parser undoes it. The parsed title
  // afterwards shows that the name survives the round trip, except for the three bytes XML cannot
  // carry, each replaced by one "?".
  EXPECT_EQ(plot.svg.find("A<B"), std::string::npos);
  EXPECT_NE(plot.svg.find("A&lt;B &amp; &quot;C&quot; &apos;D&apos; &gt;"), std::string::npos);
  EXPECT_EQ(Texts(Find(root, "text", "panel-title")),
            std::vector<std::string>{"A<B & \"C\" 'D' > ? caf\xc3\xa9 ??"});
}

TEST(XmlEscape, ReplacesMarkupAndWhatXmlCannotCarry) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each byte of an invalid sequence becomes its own "?", so a three-byte surrogate gives three.
  // After a sequence cut short, reading resumes at the next byte, which keeps the "(" in "\xc3(".
  // Text that is already escaped is escaped again, so "&amp;" does not come back as "&". The NUL
  // case gives its length, 9, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"", ""},
      {"plain text 0.15", "plain text 0.15"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
      {"&amp;", "&amp;amp;"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0bell\x07", 9), "nul?bell?"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"},  // 2, 3, 4 bytes
      {"\x80", "?"},                             // stray continuation byte
      {"\xc3", "?"},                             // cut short at the end
      {"\xc3(", "?("},                           // cut short before ASCII
      {"\xc0\xaf", "??"},                        // overlong '/'
      {"\xed\xa0\x80", "???"},                   // surrogate
      {"\xf4\x90\x80\x80", "????"},              // beyond U+10FFFF
      {"\xef\xbf\xbe", "???"},                   // U+FFFE
  };
  for (const Case& c : cases) {
    // The message gives the size of the input rather than its content, since several inputs are
    // not printable.
    EXPECT_EQ(XmlEscape(c.in), c.out) << "input of " << c.in.size() << " bytes";
  }
}

// Many points are thinned, but a single deep null or a single peak must
// survive, and levels off the scale or not finite stay inside the drawing.
TEST(ResponsePlot, ThinsLongCurvesWithoutLosingExtremes) {
  const std::size_t count = 100001;
  ResponseCurve curve{"long", ResponseFrequencies(count), std::vector<double>(count, -3.0)};
  // The extremes are one sample wide in an otherwise flat curve, so thinning that merely kept each
  // nth sample would almost surely lose them.
  curve.magnitudeDb[54321] = -100.0;
  curve.magnitudeDb[12345] = 5.0;
  curve.magnitudeDb[77777] = kMagnitudeFloorDb;
  // Non-finite levels must not reach the document: Points refuses "nan" and "inf", so a single one
  // would fail the parse below.
  curve.magnitudeDb[88888] = std::numeric_limits<double>::quiet_NaN();
  curve.magnitudeDb[99999] = std::numeric_limits<double>::infinity();
  curve.magnitudeDb[100] = -std::numeric_limits<double>::infinity();
  const RenderedPlot plot(PlotBand{10, 0.2, 0.05}, std::vector<ResponseCurve>{curve});
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  const PlotArea area = plot.Area();
  const auto lines = Find(root, "polyline");
  ASSERT_EQ(lines.size(), 1u);
  std::string error;
  const std::vector<Point> points = Points(Attribute(lines[0], "points"), error);
  ASSERT_TRUE(error.empty()) << error;
  // The upper bound proves that 100001 samples were thinned to about 4 percent. The lower bound
  // keeps the thinning from becoming so coarse that the curve loses its shape.
  EXPECT_LE(points.size(), 4002u);
  EXPECT_GT(points.size(), 1000u);

  // Thinning breaks the link between vertex and sample index, so a sample is looked up by its
  // expected position among all vertices.
  const auto drawn = [&](double frequency, double db) {
    for (const Point& p : points) {
      if (std::fabs(p.x - area.X(frequency)) < 0.006 && std::fabs(p.y - area.Y(db)) < 0.006)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(drawn(curve.frequency[54321], -100.0));
  EXPECT_TRUE(drawn(curve.frequency[12345], 5.0));
  // The first and last samples must survive too, or the curve would stop short of the frame.
  EXPECT_TRUE(drawn(0.0, -3.0));
  EXPECT_TRUE(drawn(0.5, -3.0));
  for (const Point& p : points) {
    ASSERT_GE(p.x, area.left - 0.006);
    ASSERT_LE(p.x, area.left + area.width + 0.006);
    // Y grows downward, so the higher level gives the lower bound. The 5 dB margin on each side is
    // as far as a vertex may lie outside the scale.
    ASSERT_GE(p.y, area.Y(kPlotTopDb + 5.0) - 0.006);
    ASSERT_LE(p.y, area.Y(kPlotBottomDb - 5.0) + 0.006);
  }
}

TEST(ResponsePlot, EmptyAndMismatchedCurvesStillRender) {
  // Three frequencies but only two levels.
  ResponseCurve mismatched{"mismatched", {0.0, 0.25, 0.5}, {0.0, -6.0}};
  const std::vector<std::vector<ResponseCurve>> inputs = {
      {}, {ResponseCurve{"empty", {}, {}}}, {mismatched}};
  for (const auto& curves : inputs) {
    const RenderedPlot plot(PlotBand{299, 0.2, 0.05}, curves);
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    // A curve without points still gets its polyline, so the number of lines always equals the
    // number of curves; no curves at all give a page with none.
    EXPECT_EQ(Find(root, "polyline").size(), curves.size());
  }
  const RenderedPlot plot(PlotBand{299, 0.2, 0.05}, std::vector<ResponseCurve>{mismatched});
  std::string error;
  // Only samples that have both a frequency and a level are drawn, so the shorter list decides:
  // two vertices here.
  EXPECT_EQ(Points(Attribute(Find(plot.Root(), "polyline").at(0), "points"), error).size(), 2u);
}

// Small curves named like the files a user plots.
std::vector<ResponseCurve> NamedCurves(const std::vector<std::string>& names) {
  std::vector<ResponseCurve> curves;
  for (const std::string& name : names) {
    curves.push_back(ComputeResponseCurve(name, std::vector<double>{0.25, 0.5, 0.25}, 65));
  }
  return curves;
}

// With a sample rate the axis runs from 0 to rate / 2 in Hz, ticked in steps
// of 1, 2 or 5 times a power of ten, labelled in plain digits.
TEST(ResponsePlot, LabelsTheFrequencyAxisInHzGivenASampleRate) {
  struct Case {
    double rate;
    std::vector<std::string> labels;
    std::size_t innerTicks;  // ticks strictly inside the frame, each with a grid line
  };
  // At 44100 Hz the axis ends at 22050 and the step is 2000, giving twelve labels from 0 to 22000.
  // Zero lies on the frame and 22000 just inside it, so 11 ticks are inner ones. At 8000 Hz both 0
  // and 4000 lie on the frame, leaving 7 of 9. The two rate limits show that tiny and huge values
  // are written out in digits and not as 5e-08 or 1e+11.
  const Case cases[] = {
      {8000, {"0", "500", "1000", "1500", "2000", "2500", "3000", "3500", "4000"}, 7},
      // The axis ends at 22050, past the last tick.
      {44100,
       {"0", "2000", "4000", "6000", "8000", "10000", "12000", "14000", "16000", "18000", "20000",
        "22000"},
       11},
      {kMinSampleRateHz,
       {"0", "0.00000005", "0.0000001", "0.00000015", "0.0000002", "0.00000025", "0.0000003",
        "0.00000035", "0.0000004", "0.00000045", "0.0000005"},
       9},
      // Long labels need a coarser step than the interval count allows.
      {kMaxSampleRateHz,
       {"0", "100000000000", "200000000000", "300000000000", "400000000000", "500000000000"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const RenderedPlot plot(PlotOptions{std::nullopt, c.rate}, NamedCurves({"a", "b"}));
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    EXPECT_TRUE(HasText(root, "frequency (Hz)"));
    EXPECT_FALSE(HasText(root, "cycles"));
    const PlotArea area = plot.Area();
    for (const Node& panel : Find(root, "g", "panel")) {
      const std::vector<Node> labels = FrequencyTickLabels(panel);
      ASSERT_EQ(Texts(labels), c.labels);
      for (const Node& label : labels) {
        // The label is read back as a number and must sit where that frequency belongs, so a right
        // text in a wrong place fails too.
        const double hz = Number(label.child_value()).value();
        EXPECT_NEAR(Number(Attribute(label, "x")).value(), area.X(hz / c.rate), 0.006) << hz;
      }
      std::size_t vertical = 0;
      // Looks only in the panel's first group, which holds the grid. Equal x values pick out the
      // vertical lines, so the horizontal level lines do not count.
      for (const Node& line : Find(panel.child("g"), "line")) {
        vertical += Attribute(line, "x1") == Attribute(line, "x2");
      }
      EXPECT_EQ(vertical, c.innerTicks);
    }
  }
}

TEST(ResponsePlot, MarksTheBandInHzGivenASampleRate) {
  // The band is given in cycles per sample even when there is a rate: 0.15 and 0.25 times 8000
  // give the 1200 and 2000 Hz in the labels, while the positions are still computed from 0.15 and
  // 0.25.
  const RenderedPlot plot(PlotOptions{PlotBand{40, 0.2, 0.05}, 8000.0}, BandCurves(40, 0.2, 0.05));
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(HasText(root, "M = 40, band 1200 to 2000 Hz"));
  const PlotArea area = plot.Area();
  const auto panels = Find(root, "g", "panel");
  ASSERT_EQ(panels.size(), 5u);
  for (const Node& panel : panels) {
    const auto edges = Find(panel, "line", "band-edge");
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_NEAR(Number(Attribute(edges[0], "x1")).value(), area.X(0.15), 0.01);
    EXPECT_NEAR(Number(Attribute(edges[1], "x1")).value(), area.X(0.25), 0.01);
    EXPECT_EQ(Texts(Find(panel, "text", "band-edge-label")),
              (std::vector<std::string>{"1200", "2000"}));
    // The edge at 2000 Hz replaces the tick label there; 1500 has room.
    EXPECT_EQ(
        Texts(FrequencyTickLabels(panel)),
        (std::vector<std::string>{"0", "500", "1000", "1500", "2500", "3000", "3500", "4000"}));
  }
}

TEST(ResponsePlot, RefusesASampleRateOutOfRange) {
  struct Case {
    double rate;
    std::string error;
  };
  // The limits themselves are allowed, as the axis test renders both. NaN needs its own case
  // because it compares false with everything, so a check for "too small or too large" alone would
  // let it through.
  const Case cases[] = {
      {0.0, "sample rate 0 Hz out of range 1e-06..1e+12 Hz"},
      {-8000.0, "sample rate -8000 Hz out of range 1e-06..1e+12 Hz"},
      {5e-7, "sample rate 5e-07 Hz out of range 1e-06..1e+12 Hz"},
      {2e12, "sample rate 2e+12 Hz out of range 1e-06..1e+12 Hz"},
      {std::numeric_limits<double>::quiet_NaN(), "sample rate nan Hz out of range 1e-06..1e+12 Hz"},
      {std::numeric_limits<double>::infinity(), "sample rate inf Hz out of range 1e-06..1e+12 Hz"},
  };
  for (const Case& c : cases) {
    const PlotDocument document =
        RenderResponsePlot(PlotOptions{PlotBand{40, 0.2, 0.05}, c.rate}, NamedCurves({"a"}));
    EXPECT_FALSE(document.ok());
    EXPECT_EQ(document.error, c.error);
    // A refusal leaves no partial drawing behind, only the error.
    EXPECT_EQ(document.svg, "");
  }
}

// Kernels from files carry no band: nothing may suggest one.
TEST(ResponsePlot, WithoutABandDrawsNoBandAndCountsTheKernels) {
  struct Case {
    std::size_t curves;
    std::optional<double> rate;
    std::string title;
    std::string axisTitle;
  };
  // One kernel takes the singular, zero and three the plural. The rate is mentioned only when
  // there is one.
  const Case cases[] = {
      {1, std::nullopt, "Magnitude response of 1 kernel", "frequency (cycles/sample)"},
      {3, 8000.0, "Magnitude response of 3 kernels, sampled at 8000 Hz", "frequency (Hz)"},
      {0, std::nullopt, "Magnitude response of 0 kernels", "frequency (cycles/sample)"},
  };
  const std::vector<std::string> allTicks = {"0",   "0.05", "0.1", "0.15", "0.2", "0.25",
                                             "0.3", "0.35", "0.4", "0.45", "0.5"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const RenderedPlot plot(PlotOptions{std::nullopt, c.rate},
                            NamedCurves(std::vector<std::string>(c.curves, "k.txt")));
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    // The title appears twice, as the document's own `title` element and as visible text, and both
    // must agree.
    EXPECT_STREQ(root.child("title").child_value(), c.title.c_str());
    EXPECT_EQ(Texts(Find(root, "text", "title")), std::vector<std::string>{c.title});
    EXPECT_TRUE(HasText(root, c.axisTitle));
    EXPECT_FALSE(HasText(root, "band"));
    EXPECT_TRUE(Find(root, "rect", "band").empty());
    EXPECT_TRUE(Find(root, "g", "band-edges").empty());
    EXPECT_TRUE(Find(root, "line", "band-edge").empty());
    const auto panels = Find(root, "g", "panel");
    ASSERT_EQ(panels.size(), c.curves);
    // The expected ticks are in cycles per sample, so they apply only without a rate. With no band
    // to replace them, 0.15 and 0.25 are ordinary ticks again.
    if (!c.rate) {
      for (const Node& panel : panels) EXPECT_EQ(Texts(FrequencyTickLabels(panel)), allTicks);
    }
  }
}

TEST(ResponsePlot, TitlesPanelsWithFileNamesEscaped) {
  // The directory part stays in the title. The byte 0x7f is a legal XML character and passes
  // unchanged, whereas 0x01 is not and becomes "?".
  const std::vector<std::string> names = {"LowPass.txt", "kernels/R&D <v2>.txt",
                                          "\"it's\" \x7f\x01.txt"};
  const RenderedPlot plot(PlotOptions{}, NamedCurves(names));
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(plot.svg.find("R&D <v2>"), std::string::npos);
  EXPECT_NE(plot.svg.find("kernels/R&amp;D &lt;v2&gt;.txt"), std::string::npos);
  const std::vector<std::string> shown = {"LowPass.txt", "kernels/R&D <v2>.txt",
                                          "\"it's\" \x7f?.txt"};
  EXPECT_EQ(Texts(Find(root, "text", "panel-title")), shown);
  // The curve's tooltip carries the same name.
  std::vector<std::string> tooltips;
  for (const Node& line : Find(root, "polyline"))
    tooltips.push_back(line.child("title").child_value());
  EXPECT_EQ(tooltips, shown);
}

// The value axis of a panel, read back from its labels: the level drawn at
// a height, from the two outermost labels (each drawn 4 units below its
// level).
struct ValueAxis {
  double topValue, topY, bottomValue, bottomY;
  // Linear between the two labels. With 0 at y 10 and -120 at y 250, the value -60 lands at 130.
  double Y(double value) const {
    return topY + (value - topValue) / (bottomValue - topValue) * (bottomY - topY);
  }
};

// Relies on the value labels coming top to bottom in the document, so that the first and last are
// the outermost. They are told from the frequency labels by their right alignment.
ValueAxis ValueAxisOf(const Node& panel) {
  std::vector<std::pair<double, double>> labels;  // value, y
  for (const Node& text : Find(panel, "text")) {
    if (std::string(text.parent().attribute("class").value()) == "tick-labels" &&
        Attribute(text, "text-anchor") == "end") {
      labels.emplace_back(Number(text.child_value()).value(),
                          Number(Attribute(text, "y")).value() - 4.0);
    }
  }
  EXPECT_GE(labels.size(), 2u);
  // Too few labels already count as a failure. The stand-by axis has two different values, so Y
  // does not divide by zero while the test goes on.
  if (labels.size() < 2) return {1.0, 0.0, 0.0, 1.0};
  return {labels.front().first, labels.front().second, labels.back().first, labels.back().second};
}

// Returns no points on failure, so a caller's fatal check on the count stops the test before it
// indexes them.
std::vector<Point> CurveOf(const Node& panel) {
  const auto lines = Find(panel, "polyline", "curve");
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty()) return {};
  std::string error;
  std::vector<Point> points = Points(Attribute(lines[0], "points"), error);
  EXPECT_EQ(error, "");
  return points;
}

std::string PanelTitle(const Node& panel) {
  const auto titles = Texts(Find(panel, "text", "panel-title"));
  return titles.empty() ? "" : titles[0];
}

// The text running up the left margin: what the values are.
std::string ValueAxisTitle(const Node& panel) {
  // The rotated text is recognised by its transform, and the first one in the panel wins. A panel
  // without one gives an empty string, which fails the comparison with the expected title.
  for (const Node& text : Find(panel, "text")) {
    if (Attribute(text, "transform").find("rotate(-90)") != std::string::npos) {
      return text.child_value();
    }
  }
  return "";
}

// Three taps, a pure delay of two samples: phase -4 pi f, group delay 2.
std::vector<ResponseCurve> DelayCurves() {
  return {ComputeDetailedResponseCurve("delay.txt", std::vector<double>{0.0, 0.0, 1.0}, 65)};
}

TEST(ResponsePlotPanels, EachOptionAddsItsPanelBelowEveryMagnitude) {
  struct Case {
    PlotPanels panels;
    std::vector<std::string> titles;  // of one curve's panels
    std::vector<std::string> axes;
  };
  const Case cases[] = {
      {{}, {"k"}, {"magnitude (dB)"}},
      {{.passband = true}, {"k", "k: passband"}, {"magnitude (dB)", "passband (dB)"}},
      {{.phase = true}, {"k", "k: phase"}, {"magnitude (dB)", "phase (rad)"}},
      {{.groupDelay = true}, {"k", "k: group delay"}, {"magnitude (dB)", "group delay (samples)"}},
      {{.impulse = true}, {"k", "k: impulse response"}, {"magnitude (dB)", "h[k]"}},
      {{.step = true}, {"k", "k: step response"}, {"magnitude (dB)", "sum of h[0..k]"}},
      {{true, true, true, true, true},
       {"k", "k: passband", "k: phase", "k: group delay", "k: impulse response",
        "k: step response"},
       {"magnitude (dB)", "passband (dB)", "phase (rad)", "group delay (samples)", "h[k]",
        "sum of h[0..k]"}},
  };
  // The same curve is plotted twice to show the grouping: all panels of the first curve come
  // before those of the second, so the expected titles repeat and are looked up modulo their
  // number.
  const std::vector<double> taps = testing::BlackmanLowPass(40, 0.1);
  const std::vector<ResponseCurve> curves = {ComputeDetailedResponseCurve("k", taps),
                                             ComputeDetailedResponseCurve("k", taps)};
  double oneHeight = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.back());
    PlotOptions options;
    options.panels = c.panels;
    const RenderedPlot plot(options, curves);
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    const auto panels = Find(root, "g", "panel");
    ASSERT_EQ(panels.size(), 2 * c.titles.size());
    for (std::size_t i = 0; i < panels.size(); ++i) {
      EXPECT_EQ(PanelTitle(panels[i]), c.titles[i % c.titles.size()]);
      EXPECT_EQ(ValueAxisTitle(panels[i]), c.axes[i % c.axes.size()]);
      EXPECT_EQ(Find(panels[i], "polyline", "curve").size(), 1u);
    }
    // Panels follow one another a fixed step apart, and the page grows by
    // that step for each.
    std::vector<double> tops;
    for (const Node& panel : panels) {
      const std::string transform = Attribute(panel, "transform");
      // Cuts the number out of a transform such as "translate(0,250)": the first 12 characters and
      // the closing bracket go, leaving "250". Any other form makes Number return nothing and
      // `value` throw.
      tops.push_back(Number(transform.substr(12, transform.size() - 13)).value());
    }
    const double step = tops[1] - tops[0];
    for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], step, 0.01);
    const double height = Number(Attribute(root, "height")).value();
    // Set by the first case, which must stay the one without options: its two panels are the base
    // from which growth is counted. With all options there are 12 panels, so the page must be 10
    // steps taller.
    if (oneHeight == 0.0) oneHeight = height;
    EXPECT_NEAR(height - oneHeight, step * static_cast<double>(panels.size() - 2), 0.01);
  }
}

TEST(ResponsePlotPanels, DrawsPhaseAndGroupDelayWhereTheNumbersSay) {
  PlotOptions options;
  options.panels.phase = true;
  options.panels.groupDelay = true;
  const std::vector<ResponseCurve> curves = DelayCurves();
  const RenderedPlot plot(options, curves);
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  const auto panels = Find(root, "g", "panel");
  ASSERT_EQ(panels.size(), 3u);
  const PlotArea area = plot.Area();
  // Holds a reference into `panels`, which therefore has to outlive the table.
  struct Case {
    const Node& panel;
    const char* what;
    std::function<double(double)> value;  // at frequency f
  };
  const Case cases[] = {
      {panels[1], "phase", [](double f) { return -4.0 * std::numbers::pi * f; }},
      {panels[2], "group delay", [](double) { return 2.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each of these panels has its own value scale, so y is predicted from the panel's labels,
    // while x uses the plot area common to all panels.
    const ValueAxis axis = ValueAxisOf(c.panel);
    const std::vector<Point> points = CurveOf(c.panel);
    ASSERT_EQ(points.size(), curves[0].frequency.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
      const double f = curves[0].frequency[j];
      EXPECT_NEAR(points[j].x, area.X(f), 0.006) << j;
      EXPECT_NEAR(points[j].y, axis.Y(c.value(f)), 0.006) << j;
      // Inside the plot area: the scale holds the whole curve.
      EXPECT_GE(points[j].y, area.top - 0.006);
      EXPECT_LE(points[j].y, area.top + area.height + 0.006);
    }
  }
}

TEST(ResponsePlotPanels, DrawsTheCoefficientsAndTheirRunningSumAgainstTheTaps) {
  const std::vector<double> taps = {0.5, -0.25, 1.0, 0.125, -0.75};
  // The running sums of the taps: 0.5, 0.5 - 0.25 = 0.25, then 1.25, 1.375 and 0.625.
  const std::vector<double> sums = {0.5, 0.25, 1.25, 1.375, 0.625};
  PlotOptions options;
  options.panels.impulse = true;
  options.panels.step = true;
  // Nine frequency points against five taps, so the vertex count below shows that taps are drawn
  // and not frequencies.
  const RenderedPlot plot(options, {ComputeDetailedResponseCurve("k", taps, 9)});
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  const auto panels = Find(root, "g", "panel");
  ASSERT_EQ(panels.size(), 3u);
  const PlotArea area = plot.Area();
  for (const auto& [panel, values] : {std::pair{panels[1], taps}, std::pair{panels[2], sums}}) {
    SCOPED_TRACE(PanelTitle(panel));
    const ValueAxis axis = ValueAxisOf(panel);
    const std::vector<Point> points = CurveOf(panel);
    ASSERT_EQ(points.size(), values.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
      // The taps spread over the full width: tap 0 at the left edge, tap 2 in the middle and tap 4
      // at the right edge.
      EXPECT_NEAR(points[k].x, area.left + area.width * static_cast<double>(k) / 4.0, 0.006);
      EXPECT_NEAR(points[k].y, axis.Y(values[k]), 0.006);
    }
    // The tap axis is labelled with whole tap numbers, and named.
    EXPECT_EQ(Texts(FrequencyTickLabels(panel)),
              (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(Texts(Find(panel, "text", "axis-title")), std::vector<std::string>{"tap index k"});
  }
}

// The close-up must show a ripple that the magnitude panel's 130 dB flatten:
// its scale is a small multiple of the largest deviation from 0 dB.
TEST(ResponsePlotPanels, PassbandCloseUpScalesToTheRipple) {
  const std::vector<double> taps = testing::BlackmanLowPass(60, 0.15);
  const ResponseCurve curve = ComputeResponseCurve("k", taps);
  double ripple = 0.0;
  // Stops at 0.1, well short of the cutoff at 0.15, so that the falling edge of the filter is not
  // taken for ripple.
  for (std::size_t j = 0; j < curve.frequency.size() && curve.frequency[j] < 0.1; ++j) {
    ripple = std::max(ripple, std::fabs(curve.magnitudeDb[j]));
  }
  // Checks the test's own premise: there must be some ripple, and it must be too small to see in
  // the magnitude panel. A ripple of 0 would make the scale limit below impossible to meet.
  ASSERT_GT(ripple, 0.0);
  ASSERT_LT(ripple, 0.01);
  PlotOptions options;
  options.panels.passband = true;
  const RenderedPlot plot(options, {curve});
  const Node root = plot.Root();
  ASSERT_TRUE(root);
  const auto panels = Find(root, "g", "panel");
  ASSERT_EQ(panels.size(), 2u);
  const ValueAxis axis = ValueAxisOf(panels[1]);
  EXPECT_GE(axis.topValue, ripple);
  EXPECT_LE(axis.bottomValue, -ripple);
  EXPECT_LE(axis.topValue - axis.bottomValue, 10.0 * ripple);
  // The passband's vertices lie inside the plot area, where the numbers say.
  const PlotArea area = plot.Area();
  const std::vector<Point> points = CurveOf(panels[1]);
  ASSERT_EQ(points.size(), curve.frequency.size());
  // Needs no bounds check because the frequencies run past 0.1. Beyond it the curve may leave the
  // close-up, so only the passband is held to lie inside.
  for (std::size_t j = 0; curve.frequency[j] < 0.1; ++j) {
    EXPECT_NEAR(points[j].y, axis.Y(curve.magnitudeDb[j]), 0.006) << j;
    EXPECT_GT(points[j].y, area.top);
    EXPECT_LT(points[j].y, area.top + area.height);
  }
}

TEST(ResponsePlotPanels, DrawsRequirementLinesOnlyOverMagnitudes) {
  const std::vector<double> taps = testing::BlackmanLowPass(60, 0.15);
  const std::vector<ResponseCurve> curves = {ComputeDetailedResponseCurve("k", taps)};
  struct Case {
    const char* name;
    std::optional<RequirementLines> requirements;
    // Per panel (magnitude, passband, phase): edges, attenuation lines, ripple lines.
    std::vector<std::array<std::size_t, 3>> counts;
  };
  // The requirement of 60 dB attenuation is a line at -60 dB, which is off the close-up's scale,
  // so only the magnitude panel shows it. The edge at 0.7 lies beyond 0.5 and is dropped, leaving
  // two of three. A floor of 200 dB falls below the magnitude scale and is not drawn at all. The
  // phase panel gets no lines, as the limits are levels.
  const Case cases[] = {
      {"none", std::nullopt, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"all", RequirementLines{{0.12, 0.18}, 60.0, 0.01}, {{2, 1, 2}, {2, 0, 2}, {0, 0, 0}}},
      {"edges only",
       RequirementLines{{0.12, 0.18, 0.7}, std::nullopt, std::nullopt},
       {{2, 0, 0}, {2, 0, 0}, {0, 0, 0}}},
      {"floor below the panel",
       RequirementLines{{}, 200.0, std::nullopt},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotOptions options;
    options.requirements = c.requirements;
    options.panels.passband = true;
    options.panels.phase = true;
    const RenderedPlot plot(options, curves);
    const Node root = plot.Root();
    ASSERT_TRUE(root);
    const auto panels = Find(root, "g", "panel");
    ASSERT_EQ(panels.size(), 3u);
    const PlotArea area = plot.Area();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      SCOPED_TRACE(PanelTitle(panels[i]));
      const auto edges = Find(panels[i], "line", "requirement-edge");
      const auto floors = Find(panels[i], "line", "requirement-attenuation");
      const auto ripples = Find(panels[i], "line", "requirement-ripple");
      EXPECT_EQ(edges.size(), c.counts[i][0]);
      EXPECT_EQ(floors.size(), c.counts[i][1]);
      EXPECT_EQ(ripples.size(), c.counts[i][2]);
      const ValueAxis axis = ValueAxisOf(panels[i]);
      for (std::size_t e = 0; e < edges.size(); ++e) {
        // Pairs line e with edge e, which holds because the edge that is dropped comes last in its
        // list. The requirements are dereferenced only when lines were found, so the case without
        // any is not touched.
        EXPECT_NEAR(Number(Attribute(edges[e], "x1")).value(), area.X(c.requirements->edges[e]),
                    0.006);
      }
      for (const Node& line : floors) {
        EXPECT_NEAR(Number(Attribute(line, "y1")).value(), axis.Y(-60.0), 0.006);
      }
      for (std::size_t r = 0; r < ripples.size(); ++r) {
        // The ripple limit is drawn as two lines, the upper one first.
        EXPECT_NEAR(Number(Attribute(ripples[r], "y1")).value(), axis.Y(r == 0 ? 0.01 : -0.01),
                    0.006);
      }
    }
  }
}

}  // namespace
}  // namespace brindlevar
