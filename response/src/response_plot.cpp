/*
 * Builds one SVG page that stacks the panels of each kernel's curves under a shared heading and
 * above a shared frequency axis title. RenderResponsePlot checks the sample rate, prepares the
 * axis, band marks and headings, fixes the page height from the panel count, then sends everything
 * through a single SvgBuilder. The helpers append to that builder in call order, and since SVG
 * paints later elements over earlier ones, the order of calls is also the stacking order. Panel
 * helpers work in panel-local coordinates, which DrawPanel moves into place with a translate; each
 * group opened must be closed by the same helper.
 */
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

#include "curve_panels.h"
#include "frequency_axis.h"
#include "panel_axes.h"
#include "svg_writer.h"

namespace brindlevar {

using namespace plot;  // the plot's own writer and axis

namespace {

// Layout down the page, in SVG user units; across it, see frequency_axis.h,
// and within a panel, panel_axes.h.
constexpr double kHeaderHeight = 64.0;
// The 34 units below the plot hold the tick labels, with baseline 15 below it, and the tap axis
// title, with baseline 29 below it. A panel is thus 26 + 156 + 34 = 216 high, and the lowest
// baseline, at 211, stays clear of the next panel.
constexpr double kPanelHeight = kPanelTitleHeight + kPlotHeight + 34.0;  // tick labels and gap
// Must leave room for the frequency axis title, whose baseline is 10 units above the foot of the
// page.
constexpr double kFooterHeight = 30.0;

// Distinct under common colour-vision deficiencies; panels, not colour, tell
// the curves apart in print.
constexpr std::array<const char*, 5> kCurveColours = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                      "#5e3c99"};

// The baseline sits 8 units above the plot area, at 18 of the 26 units reserved for the title.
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

// The pair must be in ascending order, since its difference becomes the width and SVG does not
// allow a negative one.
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
void DrawGrid(SvgBuilder& svg, const std::vector<AxisTick>& across, const ValueScale& scale) {
  // The stroke is set once on the group and inherited by the lines inside it.
  svg.Open("g", {{"class", "grid"}, {"stroke", "#c8c8c8"}, {"stroke-width", "1"}});
  for (const AxisTick& tick : across) {
    // Strict comparisons leave out ticks exactly on an edge, such as tap 0 at kPlotLeft, where the
    // frame draws its own line.
    if (!(tick.x > kPlotLeft && tick.x < kPlotRight)) continue;
    const std::string x = Coordinate(tick.x);
    svg.Empty(
        "line",
        {{"x1", x}, {"y1", Coordinate(kPlotTop)}, {"x2", x}, {"y2", Coordinate(kPlotBottom)}});
  }
  for (double level : scale.ticks) {
    // FittedScale computes its end ticks with the same products as its top and bottom, so they
    // compare equal here and are skipped exactly.
    if (!(level < scale.top && level > scale.bottom)) continue;
    const std::string y = Coordinate(scale.ToY(level));
    svg.Empty(
        "line",
        {{"x1", Coordinate(kPlotLeft)}, {"y1", y}, {"x2", Coordinate(kPlotRight)}, {"y2", y}});
  }
  svg.Close("g");
}

void DrawTickLabels(SvgBuilder& svg, const std::vector<AxisTick>& across, const ValueScale& scale,
                    const std::vector<BandEdge>& edges) {
  svg.Open("g",
           {{"class", "tick-labels"}, {"font-size", Value(kTickFontSize)}, {"fill", "#333333"}});
  for (double level : scale.ticks) {
    // The text is placed by its baseline, so it is lowered by 4 units to centre the digits on
    // their level. Levels on the edges are labelled too, although they get no grid line.
    svg.WithText("text",
                 {{"x", Coordinate(kPlotLeft - 6.0)},
                  {"y", Coordinate(scale.ToY(level) + 4.0)},
                  {"text-anchor", "end"}},
                 Value(level));
  }
  for (const AxisTick& tick : across) {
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
  // With no fill, the frame leaves the shading and grid drawn before it visible.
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
void DrawCurve(SvgBuilder& svg, const std::string& points, const std::string& name,
               const std::string& colour) {
  // The points may run past the plot area by the scale's overshoot, so the clip is what ends the
  // curve at the edge. It refers by id to the clipPath written by OpenDocument; renaming one
  // without the other breaks the link.
  svg.Open("polyline", {{"class", "curve"},
                        {"points", points},
                        {"fill", "none"},
                        {"stroke", colour},
                        {"stroke-width", "1.5"},
                        {"stroke-linejoin", "round"},
                        {"clip-path", "url(#plot-area)"}});
  svg.WithText("title", {}, name);
  svg.Close("polyline");
}

// Dashed lines over the curve, labelled on the frequency axis. Edges closer
// than their labels are wide get their labels pushed apart, the lower one
// ending at its line and the upper one starting at its line.
void DrawBandEdges(SvgBuilder& svg, const std::vector<BandEdge>& edges) {
  if (edges.empty()) return;
  // Only a pair can be pushed apart; with any other number of edges the labels stay centred on
  // their lines.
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
    // The first edge must be the left one for this to separate the labels. With crowded edges at x
    // = 300 and 310, the first label ends at 302 and the second starts at 308.
    if (crowded) {
      anchor = i == 0 ? "end" : "start";
      labelX += i == 0 ? 2.0 : -2.0;
    }
    // This is the same baseline as the tick labels, which is why DrawTickLabels is given the same
    // edges and drops the ticks they would cover.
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
void DrawValueAxisTitle(SvgBuilder& svg, const std::string& title) {
  // The text stands at the origin and the transform does the placing: it is rotated about its own
  // anchor first and then moved to x = 22, y = 26 + 78 = 104. A nonzero x or y would be rotated as
  // well and shift the title.
  const double middle = kPlotTop + kPlotHeight / 2.0;
  svg.WithText(
      "text",
      {{"x", "0"},
       {"y", "0"},
       {"transform", "translate(" + Coordinate(22.0) + "," + Coordinate(middle) + ") rotate(-90)"},
       {"text-anchor", "middle"},
       {"font-size", "12"}},
      title);
}

// The page's foot names the frequency axis; a panel over the taps names its
// own, at the right end below its tick labels.
void DrawTapAxisTitle(SvgBuilder& svg) {
  // Its baseline is 14 units below that of the tick labels, so the two rows do not share a line.
  svg.WithText("text",
               {{"class", "axis-title"},
                {"x", Coordinate(kPlotRight)},
                {"y", Coordinate(kPlotBottom + 29.0)},
                {"text-anchor", "end"},
                {"font-size", "12"}},
               "tap index k");
}

// Dotted lines where the requirements lie: the band edges across the whole
// height, the stopband floor and the passband's deviation across the whole
// width, each only where it falls inside the plot area.
void DrawRequirementLines(SvgBuilder& svg, const RequirementLines& lines, const ValueScale& scale) {
  svg.Open("g", {{"class", "requirements"},
                 {"stroke", "#b2182b"},
                 {"stroke-width", "1.2"},
                 {"stroke-dasharray", "2,3"}});
  for (double edge : lines.edges) {
    // Written as a negated range test so that a nan edge is skipped along with those outside the
    // axis.
    if (!(edge >= 0.0 && edge <= kMaxFrequency)) continue;
    const std::string x = Coordinate(FrequencyToX(edge));
    svg.Empty("line", {{"class", "requirement-edge"},
                       {"x1", x},
                       {"y1", Coordinate(kPlotTop)},
                       {"x2", x},
                       {"y2", Coordinate(kPlotBottom)}});
  }
  // Requirements are given as positive amounts of dB and turned into levels here: an attenuation
  // of 60 becomes a line at -60, a ripple of 0.5 becomes lines at 0.5 and -0.5.
  std::vector<std::pair<const char*, double>> levels;
  if (lines.attenuationDb) levels.emplace_back("requirement-attenuation", -*lines.attenuationDb);
  if (lines.rippleDb) {
    levels.emplace_back("requirement-ripple", *lines.rippleDb);
    levels.emplace_back("requirement-ripple", -*lines.rippleDb);
  }
  for (const auto& [cls, level] : levels) {
    // ToY clamps a level outside the scale to just past the edge, and these lines are not clipped,
    // so without this test a stray line would appear beside the plot. Levels exactly on an edge
    // are drawn.
    if (!(level >= scale.bottom && level <= scale.top)) continue;
    const std::string y = Coordinate(scale.ToY(level));
    svg.Empty("line", {{"class", cls},
                       {"x1", Coordinate(kPlotLeft)},
                       {"y1", y},
                       {"x2", Coordinate(kPlotRight)},
                       {"y2", y}});
  }
  svg.Close("g");
}

// What every panel of the page shares.
struct PageMarks {
  // These are references, so the axis, band marks and options must outlive the struct;
  // RenderResponsePlot keeps them for the whole drawing loop.
  const FrequencyAxis& axis;
  const BandMarks& band;
  const std::optional<RequirementLines>& requirements;
};

// Back to front: band shading under the grid and curve, band edges and
// requirement lines over them.
void DrawPanel(SvgBuilder& svg, const Panel& panel, const std::string& curveName,
               std::size_t position, const std::string& colour, const PageMarks& marks) {
  // A static empty list gives the reference below something lasting to bind to when the panel has
  // no band edges.
  static const std::vector<BandEdge> kNoEdges;
  const std::vector<AxisTick>& across = panel.overFrequency ? marks.axis.ticks : panel.tapTicks;
  const std::vector<BandEdge>& edges = panel.overFrequency ? marks.band.edges : kNoEdges;
  // Position counts panels down the whole page, from 0: position 2 is moved down by 64 + 2 * 216 =
  // 496.
  svg.Open("g",
           {{"class", "panel"},
            {"transform",
             "translate(0," +
                 Coordinate(kHeaderHeight + kPanelHeight * static_cast<double>(position)) + ")"}});
  DrawPanelTitle(svg, panel.title, colour);
  if (panel.overFrequency) DrawBandShade(svg, marks.band.shade);
  DrawGrid(svg, across, panel.scale);
  DrawTickLabels(svg, across, panel.scale, edges);
  DrawFrame(svg);
  DrawCurve(svg, panel.points, curveName, colour);
  DrawBandEdges(svg, edges);
  // The requirement levels are in dB, so they have meaning only against the magnitude scale.
  if (panel.magnitude && marks.requirements) {
    DrawRequirementLines(svg, *marks.requirements, panel.scale);
  }
  if (!panel.overFrequency) DrawTapAxisTitle(svg);
  DrawValueAxisTitle(svg, panel.scale.title);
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

// Band edges are multiplied by unitsPerCycle so that they read in the same unit as the axis.
// Without a band the title gives the kernel count, such as "Magnitude response of 3 kernels", and
// the sample rate if set; with one it gives the length and edges instead.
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
  // An XML declaration is valid only at the very start of a document, so this must precede all
  // other output.
  svg.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // The root is left open for the caller to close after the last element. The viewBox matches
  // width and height, so one user unit is one pixel at natural size.
  svg.Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"version", "1.1"},
                   {"width", Coordinate(kWidth)},
                   {"height", Coordinate(height)},
                   {"viewBox", "0 0 " + Coordinate(kWidth) + " " + Coordinate(height)},
                   {"font-family", "sans-serif"}});
  svg.WithText("title", {}, title);
  svg.Open("defs", {});
  // With userSpaceOnUse the rectangle is read in the coordinates of the element that uses it. Each
  // curve sits inside its panel's translate, so this one panel-local rectangle fits every panel.
  svg.Open("clipPath", {{"id", "plot-area"}, {"clipPathUnits", "userSpaceOnUse"}});
  svg.Empty("rect", {{"x", Coordinate(kPlotLeft)},
                     {"y", Coordinate(kPlotTop)},
                     {"width", Coordinate(kPlotWidth)},
                     {"height", Coordinate(kPlotHeight)}});
  svg.Close("clipPath");
  svg.Close("defs");
  // Painted before the other visible elements, or it would cover them.
  svg.Empty("rect", {{"x", "0"},
                     {"y", "0"},
                     {"width", Coordinate(kWidth)},
                     {"height", Coordinate(height)},
                     {"fill", "#ffffff"}});
}

// Both baselines, 26 and 46, lie within the 64 units of kHeaderHeight, above the first panel.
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
  // Centred on the plot area rather than on the page.
  svg.WithText("text",
               {{"x", Coordinate(kPlotLeft + kPlotWidth / 2.0)},
                {"y", Coordinate(height - 10.0)},
                {"text-anchor", "middle"},
                {"font-size", "13"}},
               title);
}

// Returns an empty string for an accepted rate, both limits included. A nan fails both comparisons
// and is reported as out of range.
std::string SampleRateError(double hz) {
  if (hz >= kMinSampleRateHz && hz <= kMaxSampleRateHz) return {};
  return "sample rate " + Value(hz) + " Hz out of range " + Value(kMinSampleRateHz) + ".." +
         Value(kMaxSampleRateHz) + " Hz";
}

}  // namespace

PlotDocument RenderResponsePlot(const PlotOptions& options, std::span<const ResponseCurve> curves) {
  // A rejected rate returns before anything is drawn, with an empty svg and the message. No rate
  // at all is accepted.
  if (options.sampleRate) {
    if (std::string error = SampleRateError(*options.sampleRate); !error.empty()) {
      return {{}, std::move(error)};
    }
  }
  const FrequencyAxis axis = MakeFrequencyAxis(options.sampleRate);
  const BandMarks band = MakeBandMarks(options.band, axis);
  const Headings headings = MakeHeadings(options, axis, curves.size());
  // This count sets the page height before any panel exists, so PanelsPerCurve must agree with the
  // number of panels PanelsOf yields for a curve; otherwise the last panels would run off the page
  // or leave a gap. Two panels give 64 + 432 + 30 = 526; no curves give a page of 94 with headings
  // only.
  const std::size_t panelCount = curves.size() * PanelsPerCurve(options.panels);
  const double height =
      kHeaderHeight + kPanelHeight * static_cast<double>(panelCount) + kFooterHeight;

  SvgBuilder svg;
  OpenDocument(svg, height, headings.documentTitle);
  DrawHeadings(svg, headings);
  const PageMarks marks{axis, band, options.requirements};
  // Runs on across curves and is not reset for each one, so panels never share a slot.
  std::size_t position = 0;
  // Colours repeat after five curves: the sixth gets the first colour again.
  for (std::size_t i = 0; i < curves.size(); ++i) {
    // Every panel of a curve in the curve's colour.
    const std::string colour = kCurveColours[i % kCurveColours.size()];
    for (const Panel& panel : PanelsOf(curves[i], options)) {
      DrawPanel(svg, panel, curves[i].name, position++, colour, marks);
    }
  }
  DrawFrequencyAxisTitle(svg, height, headings.frequencyAxisTitle);
  svg.Close("svg");
  // Taken only after the root element is closed, so the text is a complete document; the error
  // stays empty.
  return {svg.Take(), {}};
}

// Dropping the error loses nothing here: the sample rate check is the one source of errors, and no
// rate is passed.
std::string RenderResponsePlot(const PlotBand& band, std::span<const ResponseCurve> curves) {
  return RenderResponsePlot(PlotOptions{band, std::nullopt}, curves).svg;
}

}  // namespace brindlevar
