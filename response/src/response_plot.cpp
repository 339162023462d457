#include "response/response_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frequency_axis.h"
#include "svg_writer.h"

namespace brindlevar {

using namespace plot;  // the plot's own writer and axis

namespace {

// Layout down the page, in SVG user units; across it, see frequency_axis.h.
constexpr double kHeaderHeight = 64.0;
constexpr double kPanelTitleHeight = 26.0;  // panel title above each plot area
constexpr double kPlotHeight = 156.0;
constexpr double kPlotTop = kPanelTitleHeight;
constexpr double kPlotBottom = kPanelTitleHeight + kPlotHeight;
constexpr double kPanelHeight = kPanelTitleHeight + kPlotHeight + 34.0;  // tick labels and gap
constexpr double kFooterHeight = 30.0;

constexpr double kDbTickStep = 20.0;

// Beyond this many samples a curve is thinned to the extremes of each stretch.
constexpr std::size_t kMaxVertices = 4000;
constexpr std::size_t kDecimationBuckets = kMaxVertices / 2;

// Distinct under common colour-vision deficiencies; panels, not colour, tell
// the curves apart in print.
constexpr std::array<const char*, 5> kCurveColours = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                      "#5e3c99"};

// Levels beyond the visible range are pulled just past its edges so that the
// clip, not a flat line drawn at the edge, shows where the curve leaves.
double DbToY(double db) {
  constexpr double kOvershoot = 5.0;
  if (std::isnan(db)) db = kPlotBottomDb - kOvershoot;
  db = std::clamp(db, kPlotBottomDb - kOvershoot, kPlotTopDb + kOvershoot);
  return kPanelTitleHeight + (kPlotTopDb - db) / (kPlotTopDb - kPlotBottomDb) * kPlotHeight;
}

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

void DrawPanelTitle(SvgBuilder& svg, const std::string& name, const std::string& colour) {
  svg.WithText("text",
               {{"class", "panel-title"},
                {"x", Coordinate(kPlotLeft)},
                {"y", Coordinate(kPlotTop - 8.0)},
                {"font-size", "14"},
                {"font-weight", "bold"},
                {"fill", colour}},
               name);
}

void DrawBandShade(SvgBuilder& svg, const std::optional<std::pair<double, double>>& shade) {
  if (!shade) return;
  svg.Empty("rect",
            {{"class", "band"},
             {"x", Coordinate(FrequencyToX(shade->first))},
             {"y", Coordinate(kPlotTop)},
             {"width", Coordinate(FrequencyToX(shade->second) - FrequencyToX(shade->first))},
             {"height", Coordinate(kPlotHeight)},
             {"fill", "#000000"},
             {"fill-opacity", "0.06"}});
}

// Grid lines at the ticks inside the frame; its edges are drawn by the frame.
void DrawGrid(SvgBuilder& svg, const FrequencyAxis& axis) {
  svg.Open("g", {{"class", "grid"}, {"stroke", "#c8c8c8"}, {"stroke-width", "1"}});
  for (const AxisTick& tick : axis.ticks) {
    if (!(tick.x > kPlotLeft && tick.x < kPlotRight)) continue;
    const std::string x = Coordinate(tick.x);
    svg.Empty(
        "line",
        {{"x1", x}, {"y1", Coordinate(kPlotTop)}, {"x2", x}, {"y2", Coordinate(kPlotBottom)}});
  }
  for (double db = 0.0; db > kPlotBottomDb; db -= kDbTickStep) {
    const std::string y = Coordinate(DbToY(db));
    svg.Empty(
        "line",
        {{"x1", Coordinate(kPlotLeft)}, {"y1", y}, {"x2", Coordinate(kPlotRight)}, {"y2", y}});
  }
  svg.Close("g");
}

void DrawTickLabels(SvgBuilder& svg, const FrequencyAxis& axis,
                    const std::vector<BandEdge>& edges) {
  svg.Open("g",
           {{"class", "tick-labels"}, {"font-size", Value(kTickFontSize)}, {"fill", "#333333"}});
  for (double db = 0.0; db >= kPlotBottomDb; db -= kDbTickStep) {
    svg.WithText("text",
                 {{"x", Coordinate(kPlotLeft - 6.0)},
                  {"y", Coordinate(DbToY(db) + 4.0)},
                  {"text-anchor", "end"}},
                 Value(db));
  }
  for (const AxisTick& tick : axis.ticks) {
    // A band edge label takes the place of any tick label it would overwrite.
    const bool hidden = std::any_of(edges.begin(), edges.end(), [&](const BandEdge& edge) {
      return LabelsOverlap(edge.x, edge.label, tick.x, tick.label);
    });
    if (hidden) continue;
    svg.WithText("text",
                 {{"x", Coordinate(tick.x)},
                  {"y", Coordinate(kPlotBottom + 15.0)},
                  {"text-anchor", "middle"}},
                 tick.label);
  }
  svg.Close("g");
}

void DrawFrame(SvgBuilder& svg) {
  svg.Empty("rect", {{"class", "frame"},
                     {"x", Coordinate(kPlotLeft)},
                     {"y", Coordinate(kPlotTop)},
                     {"width", Coordinate(kPlotWidth)},
                     {"height", Coordinate(kPlotHeight)},
                     {"fill", "none"},
                     {"stroke", "#000000"},
                     {"stroke-width", "1"}});
}

// Clipped to the plot area, with the name as a tooltip.
void DrawCurve(SvgBuilder& svg, const ResponseCurve& curve, const std::string& colour) {
  svg.Open("polyline", {{"class", "curve"},
                        {"points", CurvePoints(curve)},
                        {"fill", "none"},
                        {"stroke", colour},
                        {"stroke-width", "1.5"},
                        {"stroke-linejoin", "round"},
                        {"clip-path", "url(#plot-area)"}});
  svg.WithText("title", {}, curve.name);
  svg.Close("polyline");
}

// Dashed lines over the curve, labelled on the frequency axis. Edges closer
// than their labels are wide get their labels pushed apart, the lower one
// ending at its line and the upper one starting at its line.
void DrawBandEdges(SvgBuilder& svg, const std::vector<BandEdge>& edges) {
  if (edges.empty()) return;
  const bool crowded =
      edges.size() == 2 && LabelsOverlap(edges[0].x, edges[0].label, edges[1].x, edges[1].label);
  svg.Open("g", {{"class", "band-edges"}});
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const BandEdge& edge = edges[i];
    const std::string x = Coordinate(edge.x);
    svg.Empty("line", {{"class", "band-edge"},
                       {"x1", x},
                       {"y1", Coordinate(kPlotTop)},
                       {"x2", x},
                       {"y2", Coordinate(kPlotBottom)},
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
                  {"y", Coordinate(kPlotBottom + 15.0)},
                  {"text-anchor", anchor},
                  {"font-size", Value(kTickFontSize)},
                  {"font-weight", "bold"},
                  {"fill", "#000000"}},
                 edge.label);
  }
  svg.Close("g");
}

// Turned to run up the left margin.
void DrawDbAxisTitle(SvgBuilder& svg) {
  const double middle = kPlotTop + kPlotHeight / 2.0;
  svg.WithText(
      "text",
      {{"x", "0"},
       {"y", "0"},
       {"transform", "translate(" + Coordinate(22.0) + "," + Coordinate(middle) + ") rotate(-90)"},
       {"text-anchor", "middle"},
       {"font-size", "12"}},
      "magnitude (dB)");
}

// Back to front: band shading under the grid and curve, band edges over them.
void DrawPanel(SvgBuilder& svg, const ResponseCurve& curve, std::size_t index,
               const FrequencyAxis& axis, const BandMarks& band) {
  const std::string colour = kCurveColours[index % kCurveColours.size()];
  svg.Open("g",
           {{"class", "panel"},
            {"transform",
             "translate(0," +
                 Coordinate(kHeaderHeight + kPanelHeight * static_cast<double>(index)) + ")"}});
  DrawPanelTitle(svg, curve.name, colour);
  DrawBandShade(svg, band.shade);
  DrawGrid(svg, axis);
  DrawTickLabels(svg, axis, band.edges);
  DrawFrame(svg);
  DrawCurve(svg, curve, colour);
  DrawBandEdges(svg, band.edges);
  DrawDbAxisTitle(svg);
  svg.Close("g");
}

// The texts above the panels and below them, all in the axis unit.
struct Headings {
  std::string documentTitle;  // the <title> a viewer shows for the file
  std::string title;
  std::string subtitle;
  std::string frequencyAxisTitle;
};

std::string KernelCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " kernel" : " kernels");
}

Headings MakeHeadings(const PlotOptions& options, const FrequencyAxis& axis, std::size_t curves) {
  const std::string cutOff = "levels below " + Value(kPlotBottomDb) + " dB are cut off";
  const std::string axisTitle = "frequency (" + axis.unit + ")";
  if (!options.band) {
    std::string title = "Magnitude response of " + KernelCount(curves);
    if (options.sampleRate) title += ", sampled at " + Value(*options.sampleRate) + " Hz";
    return {title, title, cutOff, axisTitle};
  }
  const PlotBand& band = *options.band;
  const std::string lowEdge = Value(band.Lower() * axis.unitsPerCycle);
  const std::string highEdge = Value(band.Upper() * axis.unitsPerCycle);
  const std::string design = "M = " + std::to_string(band.length) + ", band " + lowEdge + " to " +
                             highEdge + " " + axis.unit;
  return {"Magnitude response of the kernels, " + design, "Magnitude response: " + design,
          "dashed lines and shading: the band " + lowEdge + " to " + highEdge + "; " + cutOff,
          axisTitle};
}

// The root element, the clip path every curve shares, and a white page.
void OpenDocument(SvgBuilder& svg, double height, const std::string& title) {
  svg.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"version", "1.1"},
                   {"width", Coordinate(kWidth)},
                   {"height", Coordinate(height)},
                   {"viewBox", "0 0 " + Coordinate(kWidth) + " " + Coordinate(height)},
                   {"font-family", "sans-serif"}});
  svg.WithText("title", {}, title);
  svg.Open("defs", {});
  svg.Open("clipPath", {{"id", "plot-area"}, {"clipPathUnits", "userSpaceOnUse"}});
  svg.Empty("rect", {{"x", Coordinate(kPlotLeft)},
                     {"y", Coordinate(kPlotTop)},
                     {"width", Coordinate(kPlotWidth)},
                     {"height", Coordinate(kPlotHeight)}});
  svg.Close("clipPath");
  svg.Close("defs");
  svg.Empty("rect", {{"x", "0"},
                     {"y", "0"},
                     {"width", Coordinate(kWidth)},
                     {"height", Coordinate(height)},
                     {"fill", "#ffffff"}});
}

void DrawHeadings(SvgBuilder& svg, const Headings& headings) {
  svg.WithText("text",
               {{"class", "title"},
                {"x", Coordinate(kWidth / 2.0)},
                {"y", "26"},
                {"text-anchor", "middle"},
                {"font-size", "17"},
                {"font-weight", "bold"}},
               headings.title);
  svg.WithText("text",
               {{"x", Coordinate(kWidth / 2.0)},
                {"y", "46"},
                {"text-anchor", "middle"},
                {"font-size", "12"},
                {"fill", "#333333"}},
               headings.subtitle);
}

// One frequency axis title serves every panel, at the foot of the page.
void DrawFrequencyAxisTitle(SvgBuilder& svg, double height, const std::string& title) {
  svg.WithText("text",
               {{"x", Coordinate(kPlotLeft + kPlotWidth / 2.0)},
                {"y", Coordinate(height - 10.0)},
                {"text-anchor", "middle"},
                {"font-size", "13"}},
               title);
}

std::string SampleRateError(double hz) {
  if (hz >= kMinSampleRateHz && hz <= kMaxSampleRateHz) return {};
  return "sample rate " + Value(hz) + " Hz out of range " + Value(kMinSampleRateHz) + ".." +
         Value(kMaxSampleRateHz) + " Hz";
}

}  // namespace

PlotDocument RenderResponsePlot(const PlotOptions& options, std::span<const ResponseCurve> curves) {
  if (options.sampleRate) {
    if (std::string error = SampleRateError(*options.sampleRate); !error.empty()) {
      return {{}, std::move(error)};
    }
  }
  const FrequencyAxis axis = MakeFrequencyAxis(options.sampleRate);
  const BandMarks band = MakeBandMarks(options.band, axis);
  const Headings headings = MakeHeadings(options, axis, curves.size());
  const double height =
      kHeaderHeight + kPanelHeight * static_cast<double>(curves.size()) + kFooterHeight;

  SvgBuilder svg;
  OpenDocument(svg, height, headings.documentTitle);
  DrawHeadings(svg, headings);
  for (std::size_t i = 0; i < curves.size(); ++i) DrawPanel(svg, curves[i], i, axis, band);
  DrawFrequencyAxisTitle(svg, height, headings.frequencyAxisTitle);
  svg.Close("svg");
  return {svg.Take(), {}};
}

std::string RenderResponsePlot(const PlotBand& band, std::span<const ResponseCurve> curves) {
  return RenderResponsePlot(PlotOptions{band, std::nullopt}, curves).svg;
}

}  // namespace brindlevar
