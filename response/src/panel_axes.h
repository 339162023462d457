// The vertical layout of a panel and the value axes its curves are drawn
// against, and the tap axis of the panels that show the kernel itself. The
// frequency axis is in frequency_axis.h.
#ifndef BRINDLEVAR_RESPONSE_PANEL_AXES_H
#define BRINDLEVAR_RESPONSE_PANEL_AXES_H

#include <cstddef>
#include <string>
#include <vector>

#include "frequency_axis.h"

namespace brindlevar::plot {

// Down a panel, in SVG user units: the panel title above the plot area.
inline constexpr double kPanelTitleHeight = 26.0;
inline constexpr double kPlotHeight = 156.0;
inline constexpr double kPlotTop = kPanelTitleHeight;
inline constexpr double kPlotBottom = kPanelTitleHeight + kPlotHeight;

// The values a panel shows, from the top edge of its plot area to the
// bottom edge, and the labelled levels between them.
struct ValueScale {
  double top;
  double bottom;
  // Levels beyond the edges are pulled to this far past them, so that the
  // clip, not a flat line drawn at the edge, shows where the curve leaves.
  double overshoot;
  std::vector<double> ticks;  // labelled, each with a grid line unless on an edge
  std::string title;          // along the left margin, e.g. "magnitude (dB)"

  // A nan level is drawn below the bottom edge.
  double ToY(double value) const;
};

// The magnitude panel's fixed scale: kPlotTopDb to kPlotBottomDb, labelled
// every 20 dB from 0 down.
ValueScale MagnitudeScale();

// A scale that holds `low` to `high`, its ends and labels at multiples of the finest step of 1, 2
// or 5 times a power of ten that needs at most `intervals` intervals. Equal ends get room around
// them; ends that are not finite, or too far apart for their distance to
// be, give -1 to 1.
ValueScale FittedScale(double low, double high, std::size_t intervals, std::string title);

// Across the page for the panels of the coefficients: tap 0 at the left
// edge of the plot area, tap `last` at the right edge.
double TapToX(double tap, std::size_t last);

// Whole-number ticks from 0 to `last`, about ten of them.
std::vector<AxisTick> TapTicks(std::size_t last);

}  // namespace brindlevar::plot

#endif  // BRINDLEVAR_RESPONSE_PANEL_AXES_H
