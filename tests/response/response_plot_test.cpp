#include "response/response_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "response/frequency_response.h"
#include "tests/response/mini_xml.h"
#include "tests/response/test_kernels.h"

namespace brindlevar {
namespace {

using testing::ParseXml;
using testing::XmlDocument;
using testing::XmlElement;

const char* const kNames[] = {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"};

std::vector<ResponseCurve> BandCurves(std::uint32_t m, double centre, double halfWidth) {
  const testing::BandKernels k = testing::MakeBandKernels(m, centre, halfWidth);
  const std::vector<double>* kernels[] = {&k.lowPass, &k.lowPass2, &k.highPass, &k.notch,
                                          &k.bandPass};
  std::vector<ResponseCurve> curves;
  for (int i = 0; i < 5; ++i) curves.push_back(ComputeResponseCurve(kNames[i], *kernels[i]));
  return curves;
}

std::vector<const XmlElement*> Find(const XmlElement& root, const std::string& name,
                                    const std::string& cls = "") {
  std::vector<const XmlElement*> found;
  root.Collect(
      [&](const XmlElement& e) {
        return e.name == name && (cls.empty() || e.Attribute("class") == cls);
      },
      found);
  return found;
}

std::vector<std::string> Texts(const std::vector<const XmlElement*>& elements) {
  std::vector<std::string> texts;
  for (const XmlElement* e : elements) texts.push_back(e->text);
  return texts;
}

bool HasText(const XmlElement& root, const std::string& text) {
  for (const XmlElement* e : Find(root, "text")) {
    if (e->text.find(text) != std::string::npos) return true;
  }
  return false;
}

// A whole attribute value as one number, or nothing.
std::optional<double> Number(const std::string& text) {
  double value = 0.0;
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
  std::vector<Point> points;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    const std::size_t comma = pair.find(',');
    const auto x = comma == std::string::npos ? std::nullopt : Number(pair.substr(0, comma));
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
  double X(double frequency) const { return left + frequency / 0.5 * width; }
  double Y(double db) const {
    return top + (kPlotTopDb - db) / (kPlotTopDb - kPlotBottomDb) * height;
  }
};

class RenderedPlot {
 public:
  RenderedPlot(const PlotInfo& info, const std::vector<ResponseCurve>& curves)
      : svg(RenderResponsePlot(info, curves)), document(ParseXml(svg)) {}

  // Null (with a failure recorded) unless the document is well-formed.
  const XmlElement* Root() const {
    EXPECT_NE(document.root, nullptr) << document.error;
    return document.root.get();
  }
  PlotArea Area() const {
    const auto clips = Find(*document.root, "clipPath");
    EXPECT_EQ(clips.size(), 1u);
    const XmlElement& rect = *clips.at(0)->children.at(0);
    return {Number(rect.Attribute("x")).value(), Number(rect.Attribute("y")).value(),
            Number(rect.Attribute("width")).value(), Number(rect.Attribute("height")).value()};
  }

  std::string svg;
  XmlDocument document;
};

class ResponsePlotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    curves_ = new std::vector<ResponseCurve>(BandCurves(299, 0.2, 0.05));
    plot_ = new RenderedPlot({299, 0.2, 0.05}, *curves_);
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
  const XmlElement* root = plot_->Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "svg");
  EXPECT_EQ(root->Attribute("xmlns"), "http://www.w3.org/2000/svg");
  const auto width = Number(root->Attribute("width"));
  const auto height = Number(root->Attribute("height"));
  ASSERT_TRUE(width && height);
  EXPECT_EQ(root->Attribute("viewBox"),
            "0 0 " + root->Attribute("width") + " " + root->Attribute("height"));
  EXPECT_GT(*height, *width);  // five panels stacked

  EXPECT_TRUE(Find(*root, "script").empty());
  EXPECT_EQ(plot_->svg.find("href"), std::string::npos);
  EXPECT_EQ(plot_->svg.find("@import"), std::string::npos);
  EXPECT_EQ(plot_->svg.find("url(http"), std::string::npos);
}

TEST_F(ResponsePlotTest, DrawsOneClippedPolylinePerCurveInItsOwnNamedPanel) {
  const XmlElement* root = plot_->Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Find(*root, "polyline").size(), 5u);
  const auto panels = Find(*root, "g", "panel");
  ASSERT_EQ(panels.size(), 5u);

  const std::string clipId = Find(*root, "clipPath").at(0)->Attribute("id");
  const PlotArea area = plot_->Area();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(Texts(Find(*panels[i], "text", "panel-title")), std::vector<std::string>{kNames[i]});
    const auto lines = Find(*panels[i], "polyline", "curve");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->Attribute("clip-path"), "url(#" + clipId + ")");
    std::string error;
    const std::vector<Point> points = Points(lines[0]->Attribute("points"), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(points.size(), (*curves_)[i].frequency.size());
    EXPECT_NEAR(points.front().x, area.left, 0.01);
    EXPECT_NEAR(points.back().x, area.left + area.width, 0.01);
    // Drawn where the numbers say: every vertex, to the printed precision.
    for (std::size_t j = 0; j < points.size(); ++j) {
      const double db =
          std::clamp((*curves_)[i].magnitudeDb[j], kPlotBottomDb - 5.0, kPlotTopDb + 5.0);
      ASSERT_NEAR(points[j].x, area.X((*curves_)[i].frequency[j]), 0.006) << "vertex " << j;
      ASSERT_NEAR(points[j].y, area.Y(db), 0.006) << "vertex " << j;
    }
  }
}

TEST_F(ResponsePlotTest, LabelsTitleAxesTicksAndBandEdges) {
  const XmlElement* root = plot_->Root();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(HasText(*root, "M = 299, band 0.15 to 0.25 cycles/sample"));
  EXPECT_TRUE(HasText(*root, "frequency (cycles/sample)"));
  const std::vector<std::string> texts = Texts(Find(*root, "text"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "magnitude (dB)"), 5);
  // Each panel labels its own axes; "0" is on both.
  const std::pair<const char*, int> ticks[] = {{"0", 10},   {"-20", 5}, {"-60", 5}, {"-120", 5},
                                               {"0.05", 5}, {"0.3", 5}, {"0.5", 5}};
  for (const auto& [tick, count] : ticks) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), tick), count) << tick;
  }

  const PlotArea area = plot_->Area();
  for (const XmlElement* panel : Find(*root, "g", "panel")) {
    const auto edges = Find(*panel, "line", "band-edge");
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_NEAR(Number(edges[0]->Attribute("x1")).value(), area.X(0.15), 0.01);
    EXPECT_NEAR(Number(edges[1]->Attribute("x1")).value(), area.X(0.25), 0.01);
    for (const XmlElement* edge : edges) {
      EXPECT_FALSE(edge->Attribute("stroke-dasharray").empty());
      EXPECT_EQ(edge->Attribute("x1"), edge->Attribute("x2"));
    }
    EXPECT_EQ(Texts(Find(*panel, "text", "band-edge-label")),
              (std::vector<std::string>{"0.15", "0.25"}));
    // The band's own labels replace the tick labels at the same places.
    std::size_t fifteens = 0;
    for (const auto& text : Texts(Find(*panel, "text"))) fifteens += text == "0.15";
    EXPECT_EQ(fifteens, 1u);
  }
}

TEST(ResponsePlot, MarksOnlyBandEdgesThatLieOnTheAxis) {
  struct Case {
    double centre, halfWidth;
    std::string title;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {0.05, 0.1, "band -0.05 to 0.15 cycles/sample", {"0.15"}},
      {0.45, 0.1, "band 0.35 to 0.55 cycles/sample", {"0.35"}},
      {0.2, 0.0, "band 0.2 to 0.2 cycles/sample", {"0.2"}},
      {0.25, 0.25, "band 0 to 0.5 cycles/sample", {"0", "0.5"}},
      {std::numeric_limits<double>::quiet_NaN(), 0.1, "band nan to nan cycles/sample", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const RenderedPlot plot({40, c.centre, c.halfWidth}, BandCurves(40, 0.2, 0.05));
    const XmlElement* root = plot.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(HasText(*root, "M = 40, " + c.title));
    for (const XmlElement* panel : Find(*root, "g", "panel")) {
      EXPECT_EQ(Find(*panel, "line", "band-edge").size(), c.labels.size());
      EXPECT_EQ(Texts(Find(*panel, "text", "band-edge-label")), c.labels);
    }
  }
}

TEST(ResponsePlot, EscapesCurveNamesAndKeepsTheDocumentWellFormed) {
  const std::string tricky = "A<B & \"C\" 'D' > \x01 caf\xc3\xa9 \xff\xfe";
  std::vector<ResponseCurve> curves{ComputeResponseCurve(tricky, std::vector<double>{1.0}, 5)};
  const RenderedPlot plot({10, 0.2, 0.05}, curves);
  const XmlElement* root = plot.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(plot.svg.find("A<B"), std::string::npos);
  EXPECT_NE(plot.svg.find("A&lt;B &amp; &quot;C&quot; &apos;D&apos; &gt;"), std::string::npos);
  EXPECT_EQ(Texts(Find(*root, "text", "panel-title")),
            std::vector<std::string>{"A<B & \"C\" 'D' > ? caf\xc3\xa9 ??"});
}

TEST(XmlEscape, ReplacesMarkupAndWhatXmlCannotCarry) {
  struct Case {
    std::string in;
    std::string out;
  };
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
    EXPECT_EQ(XmlEscape(c.in), c.out) << "input of " << c.in.size() << " bytes";
  }
}

// Many points are thinned, but a single deep null or a single peak must
// survive, and levels off the scale or not finite stay inside the drawing.
TEST(ResponsePlot, ThinsLongCurvesWithoutLosingExtremes) {
  const std::size_t count = 100001;
  ResponseCurve curve{"long", ResponseFrequencies(count), std::vector<double>(count, -3.0)};
  curve.magnitudeDb[54321] = -100.0;
  curve.magnitudeDb[12345] = 5.0;
  curve.magnitudeDb[77777] = kMagnitudeFloorDb;
  curve.magnitudeDb[88888] = std::numeric_limits<double>::quiet_NaN();
  curve.magnitudeDb[99999] = std::numeric_limits<double>::infinity();
  curve.magnitudeDb[100] = -std::numeric_limits<double>::infinity();
  const RenderedPlot plot({10, 0.2, 0.05}, std::vector<ResponseCurve>{curve});
  const XmlElement* root = plot.Root();
  ASSERT_NE(root, nullptr);
  const PlotArea area = plot.Area();
  const auto lines = Find(*root, "polyline");
  ASSERT_EQ(lines.size(), 1u);
  std::string error;
  const std::vector<Point> points = Points(lines[0]->Attribute("points"), error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_LE(points.size(), 4002u);
  EXPECT_GT(points.size(), 1000u);

  const auto drawn = [&](double frequency, double db) {
    for (const Point& p : points) {
      if (std::fabs(p.x - area.X(frequency)) < 0.006 && std::fabs(p.y - area.Y(db)) < 0.006)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(drawn(curve.frequency[54321], -100.0));
  EXPECT_TRUE(drawn(curve.frequency[12345], 5.0));
  EXPECT_TRUE(drawn(0.0, -3.0));
  EXPECT_TRUE(drawn(0.5, -3.0));
  for (const Point& p : points) {
    ASSERT_GE(p.x, area.left - 0.006);
    ASSERT_LE(p.x, area.left + area.width + 0.006);
    ASSERT_GE(p.y, area.Y(kPlotTopDb + 5.0) - 0.006);
    ASSERT_LE(p.y, area.Y(kPlotBottomDb - 5.0) + 0.006);
  }
}

TEST(ResponsePlot, EmptyAndMismatchedCurvesStillRender) {
  ResponseCurve mismatched{"mismatched", {0.0, 0.25, 0.5}, {0.0, -6.0}};
  const std::vector<std::vector<ResponseCurve>> inputs = {
      {}, {ResponseCurve{"empty", {}, {}}}, {mismatched}};
  for (const auto& curves : inputs) {
    const RenderedPlot plot({299, 0.2, 0.05}, curves);
    const XmlElement* root = plot.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Find(*root, "polyline").size(), curves.size());
  }
  const RenderedPlot plot({299, 0.2, 0.05}, std::vector<ResponseCurve>{mismatched});
  std::string error;
  EXPECT_EQ(Points(Find(*plot.Root(), "polyline").at(0)->Attribute("points"), error).size(), 2u);
}

}  // namespace
}  // namespace brindlevar
