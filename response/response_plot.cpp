#include "response/response_plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlevar {

namespace {

// Page layout in SVG user units (pixels at 100 % zoom).
constexpr double kWidth = 960.0;
constexpr double kPlotLeft = 84.0;  // room for the rotated axis title and "-120"
constexpr double kPlotRight = kWidth - 28.0;
constexpr double kPlotWidth = kPlotRight - kPlotLeft;
constexpr double kHeaderHeight = 64.0;
constexpr double kPanelTitleHeight = 26.0;  // panel title above each plot area
constexpr double kPlotHeight = 156.0;
constexpr double kPanelHeight =
    kPanelTitleHeight + kPlotHeight + 34.0;  // tick labels and gap below
constexpr double kFooterHeight = 30.0;

constexpr double kMaxFrequency = 0.5;
constexpr double kFrequencyTickStep = 0.05;
constexpr int kFrequencyTicks = 10;  // 0.05 steps up to 0.5
constexpr double kDbTickStep = 20.0;

constexpr double kTickFontSize = 11.0;
// Average advance of a digit in a generic sans-serif face, as a share of the
// font size; used only to keep labels from overwriting each other.
constexpr double kCharWidthShare = 0.6;

// Beyond this many samples a curve is thinned to the extremes of each stretch.
constexpr std::size_t kMaxVertices = 4000;
constexpr std::size_t kDecimationBuckets = kMaxVertices / 2;

// Distinct under common colour-vision deficiencies; panels, not colour, tell
// the curves apart in print.
constexpr std::array<const char*, 5> kCurveColours = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                      "#5e3c99"};

// Coordinates and sizes: two decimals, never "-0.00".
std::string Coordinate(double value) {
  if (std::fabs(value) < 0.005) value = 0.0;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 2);
  return std::string(buffer.data(), result.ptr);
}

// Values people read (band edges, tick labels): shortest of six significant
// digits, so 0.2 - 0.05 prints as "0.15".
std::string Value(double value) {
  if (value == 0.0) value = 0.0;  // no "-0" label
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

double EstimatedTextWidth(std::string_view text, double fontSize) {
  return static_cast<double>(text.size()) * fontSize * kCharWidthShare;
}

double FrequencyToX(double frequency) {
  return kPlotLeft + std::clamp(frequency, 0.0, kMaxFrequency) / kMaxFrequency * kPlotWidth;
}

// Levels beyond the visible range are pulled just past its edges so that the
// clip, not a flat line drawn at the edge, shows where the curve leaves.
double DbToY(double db) {
  constexpr double kOvershoot = 5.0;
  if (std::isnan(db)) db = kPlotBottomDb - kOvershoot;
  db = std::clamp(db, kPlotBottomDb - kOvershoot, kPlotTopDb + kOvershoot);
  return kPanelTitleHeight + (kPlotTopDb - db) / (kPlotTopDb - kPlotBottomDb) * kPlotHeight;
}

struct Attribute {
  std::string_view name;
  std::string value;
};

// Writes elements with every attribute value and text escaped in one place.
class SvgBuilder {
 public:
  void Open(std::string_view tag, std::initializer_list<Attribute> attributes) {
    StartTag(tag, attributes);
    out_ += ">\n";
    ++depth_;
  }
  void Empty(std::string_view tag, std::initializer_list<Attribute> attributes) {
    StartTag(tag, attributes);
    out_ += "/>\n";
  }
  void WithText(std::string_view tag, std::initializer_list<Attribute> attributes,
                std::string_view text) {
    StartTag(tag, attributes);
    out_ += '>';
    out_ += XmlEscape(text);
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  void Close(std::string_view tag) {
    --depth_;
    Indent();
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  void Raw(std::string_view text) { out_ += text; }
  std::string Take() { return std::move(out_); }

 private:
  void Indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
  void StartTag(std::string_view tag, std::initializer_list<Attribute> attributes) {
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

  std::string out_;
  int depth_ = 0;
};

// Indices of the points to draw: all of them when there are few, otherwise
// the first and last point plus the lowest and highest of each stretch, so
// that thinning never fills in a null or cuts off a peak.
std::vector<std::size_t> VerticesToDraw(std::span<const double> levels) {
  const std::size_t count = levels.size();
  std::vector<std::size_t> indices;
  if (count <= kMaxVertices) {
    indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) indices[i] = i;
    return indices;
  }
  // nan compares false both ways; ranking it as the floor keeps min and max
  // consistent with where DbToY draws it.
  const auto level = [&](std::size_t i) { return std::isnan(levels[i]) ? -HUGE_VAL : levels[i]; };
  indices.push_back(0);
  for (std::size_t bucket = 0; bucket < kDecimationBuckets; ++bucket) {
    const std::size_t begin = bucket * count / kDecimationBuckets;
    const std::size_t end = (bucket + 1) * count / kDecimationBuckets;
    std::size_t low = begin;
    std::size_t high = begin;
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (level(i) < level(low)) low = i;
      if (level(i) > level(high)) high = i;
    }
    const std::size_t first = std::min(low, high);
    const std::size_t second = std::max(low, high);
    if (first != indices.back()) indices.push_back(first);
    if (second != indices.back()) indices.push_back(second);
  }
  if (indices.back() != count - 1) indices.push_back(count - 1);
  return indices;
}

std::string CurvePoints(const ResponseCurve& curve) {
  const std::size_t count = std::min(curve.frequency.size(), curve.magnitudeDb.size());
  const std::span<const double> levels(curve.magnitudeDb.data(), count);
  std::string points;
  for (std::size_t i : VerticesToDraw(levels)) {
    if (!points.empty()) points += ' ';
    const double frequency = std::isnan(curve.frequency[i]) ? 0.0 : curve.frequency[i];
    points += Coordinate(FrequencyToX(frequency));
    points += ',';
    points += Coordinate(DbToY(levels[i]));
  }
  return points;
}

struct BandEdge {
  double frequency;
  std::string label;
  double x;
};

// The part of the band on the frequency axis, if any: shaded even when one
// edge lies off the axis and gets no marker.
std::optional<std::pair<double, double>> ShadedBand(const PlotInfo& info) {
  double low = info.centerFrequency - info.halfWidth;
  double high = info.centerFrequency + info.halfWidth;
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  if (low > high) std::swap(low, high);
  low = std::max(low, 0.0);
  high = std::min(high, kMaxFrequency);
  if (!(low < high)) return std::nullopt;
  return std::make_pair(low, high);
}

// Band edges that fall on the frequency axis, lower first.
std::vector<BandEdge> VisibleBandEdges(const PlotInfo& info) {
  std::vector<BandEdge> edges;
  for (double edge :
       {info.centerFrequency - info.halfWidth, info.centerFrequency + info.halfWidth}) {
    if (!std::isfinite(edge) || edge < 0.0 || edge > kMaxFrequency) continue;
    edges.push_back({edge, Value(edge), FrequencyToX(edge)});
  }
  std::sort(edges.begin(), edges.end(),
            [](const BandEdge& a, const BandEdge& b) { return a.frequency < b.frequency; });
  if (edges.size() == 2 && edges[0].frequency == edges[1].frequency) edges.pop_back();
  return edges;
}

void DrawPanel(SvgBuilder& svg, const ResponseCurve& curve, std::size_t index,
               const std::vector<BandEdge>& edges,
               const std::optional<std::pair<double, double>>& shade) {
  const double plotTop = kPanelTitleHeight;
  const double plotBottom = kPanelTitleHeight + kPlotHeight;
  const std::string colour = kCurveColours[index % kCurveColours.size()];

  svg.Open("g",
           {{"class", "panel"},
            {"transform",
             "translate(0," +
                 Coordinate(kHeaderHeight + kPanelHeight * static_cast<double>(index)) + ")"}});
  svg.WithText("text",
               {{"class", "panel-title"},
                {"x", Coordinate(kPlotLeft)},
                {"y", Coordinate(plotTop - 8.0)},
                {"font-size", "14"},
                {"font-weight", "bold"},
                {"fill", colour}},
               curve.name);

  // Band first, so that grid and curve are drawn over its shading.
  if (shade) {
    svg.Empty("rect",
              {{"class", "band"},
               {"x", Coordinate(FrequencyToX(shade->first))},
               {"y", Coordinate(plotTop)},
               {"width", Coordinate(FrequencyToX(shade->second) - FrequencyToX(shade->first))},
               {"height", Coordinate(kPlotHeight)},
               {"fill", "#000000"},
               {"fill-opacity", "0.06"}});
  }

  // Grid and tick labels.
  svg.Open("g", {{"class", "grid"}, {"stroke", "#c8c8c8"}, {"stroke-width", "1"}});
  for (int tick = 1; tick < kFrequencyTicks; ++tick) {
    const std::string x = Coordinate(FrequencyToX(kFrequencyTickStep * tick));
    svg.Empty("line",
              {{"x1", x}, {"y1", Coordinate(plotTop)}, {"x2", x}, {"y2", Coordinate(plotBottom)}});
  }
  for (double db = 0.0; db > kPlotBottomDb; db -= kDbTickStep) {
    const std::string y = Coordinate(DbToY(db));
    svg.Empty(
        "line",
        {{"x1", Coordinate(kPlotLeft)}, {"y1", y}, {"x2", Coordinate(kPlotRight)}, {"y2", y}});
  }
  svg.Close("g");

  svg.Open("g",
           {{"class", "tick-labels"}, {"font-size", Value(kTickFontSize)}, {"fill", "#333333"}});
  for (double db = 0.0; db >= kPlotBottomDb; db -= kDbTickStep) {
    svg.WithText("text",
                 {{"x", Coordinate(kPlotLeft - 6.0)},
                  {"y", Coordinate(DbToY(db) + 4.0)},
                  {"text-anchor", "end"}},
                 Value(db));
  }
  for (int tick = 0; tick <= kFrequencyTicks; ++tick) {
    const double frequency = kFrequencyTickStep * tick;
    const std::string label = Value(frequency);
    const double x = FrequencyToX(frequency);
    // A band edge label takes the place of any tick label it would overwrite.
    const bool hidden = std::any_of(edges.begin(), edges.end(), [&](const BandEdge& edge) {
      const double room = (EstimatedTextWidth(label, kTickFontSize) +
                           EstimatedTextWidth(edge.label, kTickFontSize)) /
                              2.0 +
                          6.0;
      return std::fabs(edge.x - x) < room;
    });
    if (hidden) continue;
    svg.WithText(
        "text",
        {{"x", Coordinate(x)}, {"y", Coordinate(plotBottom + 15.0)}, {"text-anchor", "middle"}},
        label);
  }
  svg.Close("g");

  // Frame.
  svg.Empty("rect", {{"class", "frame"},
                     {"x", Coordinate(kPlotLeft)},
                     {"y", Coordinate(plotTop)},
                     {"width", Coordinate(kPlotWidth)},
                     {"height", Coordinate(kPlotHeight)},
                     {"fill", "none"},
                     {"stroke", "#000000"},
                     {"stroke-width", "1"}});

  // Curve, clipped to the plot area.
  svg.Open("polyline", {{"class", "curve"},
                        {"points", CurvePoints(curve)},
                        {"fill", "none"},
                        {"stroke", colour},
                        {"stroke-width", "1.5"},
                        {"stroke-linejoin", "round"},
                        {"clip-path", "url(#plot-area)"}});
  svg.WithText("title", {}, curve.name);
  svg.Close("polyline");

  // Band edges: dashed lines over the curve, labelled on the frequency axis.
  // Edges closer than their labels are wide get their labels pushed apart,
  // the lower one ending at its line and the upper one starting at its line.
  if (!edges.empty()) {
    bool crowded = false;
    if (edges.size() == 2) {
      const double room = (EstimatedTextWidth(edges[0].label, kTickFontSize) +
                           EstimatedTextWidth(edges[1].label, kTickFontSize)) /
                              2.0 +
                          6.0;
      crowded = edges[1].x - edges[0].x < room;
    }
    svg.Open("g", {{"class", "band-edges"}});
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const BandEdge& edge = edges[i];
      const std::string x = Coordinate(edge.x);
      svg.Empty("line", {{"class", "band-edge"},
                         {"x1", x},
                         {"y1", Coordinate(plotTop)},
                         {"x2", x},
                         {"y2", Coordinate(plotBottom)},
                         {"stroke", "#000000"},
                         {"stroke-width", "1.2"},
                         {"stroke-dasharray", "6,4"}});
      std::string anchor = "middle";
      double labelX = edge.x;
      if (crowded) {
        anchor = i == 0 ? "end" : "start";
        labelX += i == 0 ? 2.0 : -2.0;
      }
      svg.WithText("text",
                   {{"class", "band-edge-label"},
                    {"x", Coordinate(labelX)},
                    {"y", Coordinate(plotBottom + 15.0)},
                    {"text-anchor", anchor},
                    {"font-size", Value(kTickFontSize)},
                    {"font-weight", "bold"},
                    {"fill", "#000000"}},
                   edge.label);
    }
    svg.Close("g");
  }

  // Axis title, turned to run up the left margin.
  const double middle = plotTop + kPlotHeight / 2.0;
  svg.WithText(
      "text",
      {{"x", "0"},
       {"y", "0"},
       {"transform", "translate(" + Coordinate(22.0) + "," + Coordinate(middle) + ") rotate(-90)"},
       {"text-anchor", "middle"},
       {"font-size", "12"}},
      "magnitude (dB)");
  svg.Close("g");
}

// Length of the well-formed UTF-8 sequence XML may carry at the start of
// text, or 0 if there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are not characters XML allows.
  if (length == 3 && lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
  return length;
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
          escaped += c < 0x20 ? '?' : static_cast<char>(c);
          break;
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text.substr(i));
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

std::string RenderResponsePlot(const PlotInfo& info, std::span<const ResponseCurve> curves) {
  const double height =
      kHeaderHeight + kPanelHeight * static_cast<double>(curves.size()) + kFooterHeight;
  const std::string lowEdge = Value(info.centerFrequency - info.halfWidth);
  const std::string highEdge = Value(info.centerFrequency + info.halfWidth);
  const std::string band = "M = " + std::to_string(info.length) + ", band " + lowEdge + " to " +
                           highEdge + " cycles/sample";
  const std::vector<BandEdge> edges = VisibleBandEdges(info);
  const auto shade = ShadedBand(info);

  SvgBuilder svg;
  svg.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"version", "1.1"},
                   {"width", Coordinate(kWidth)},
                   {"height", Coordinate(height)},
                   {"viewBox", "0 0 " + Coordinate(kWidth) + " " + Coordinate(height)},
                   {"font-family", "sans-serif"}});
  svg.WithText("title", {}, "Magnitude response of the kernels, " + band);
  svg.Open("defs", {});
  svg.Open("clipPath", {{"id", "plot-area"}, {"clipPathUnits", "userSpaceOnUse"}});
  svg.Empty("rect", {{"x", Coordinate(kPlotLeft)},
                     {"y", Coordinate(kPanelTitleHeight)},
                     {"width", Coordinate(kPlotWidth)},
                     {"height", Coordinate(kPlotHeight)}});
  svg.Close("clipPath");
  svg.Close("defs");
  svg.Empty("rect", {{"x", "0"},
                     {"y", "0"},
                     {"width", Coordinate(kWidth)},
                     {"height", Coordinate(height)},
                     {"fill", "#ffffff"}});

  svg.WithText("text",
               {{"class", "title"},
                {"x", Coordinate(kWidth / 2.0)},
                {"y", "26"},
                {"text-anchor", "middle"},
                {"font-size", "17"},
                {"font-weight", "bold"}},
               "Magnitude response: " + band);
  svg.WithText("text",
               {{"x", Coordinate(kWidth / 2.0)},
                {"y", "46"},
                {"text-anchor", "middle"},
                {"font-size", "12"},
                {"fill", "#333333"}},
               "dashed lines and shading: the band " + lowEdge + " to " + highEdge +
                   "; levels below " + Value(kPlotBottomDb) + " dB are cut off");

  for (std::size_t i = 0; i < curves.size(); ++i) DrawPanel(svg, curves[i], i, edges, shade);

  svg.WithText("text",
               {{"x", Coordinate(kPlotLeft + kPlotWidth / 2.0)},
                {"y", Coordinate(height - 10.0)},
                {"text-anchor", "middle"},
                {"font-size", "13"}},
               "frequency (cycles/sample)");
  svg.Close("svg");
  return svg.Take();
}

}  // namespace brindlevar
