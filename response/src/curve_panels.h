// What each panel of a curve shows: its title, the scale of its values and
// the vertices of its line, worked out from the curve before anything is
// drawn.
#ifndef BRINDLEVAR_RESPONSE_CURVE_PANELS_H
#define BRINDLEVAR_RESPONSE_CURVE_PANELS_H

#include <string>
#include <vector>

#include "frequency_axis.h"
#include "panel_axes.h"
#include "response/response_plot.h"

namespace brindlevar::plot {

struct Panel {
  std::string title;
  ValueScale scale;
  std::string points;              // "x,y x,y ...", in panel coordinates
  bool overFrequency = true;       // false: over the kernel's taps
  std::vector<AxisTick> tapTicks;  // the axis across when over the taps
  bool magnitude = false;          // levels in dB of |H|: requirement lines belong here
};

// The magnitude panel, then the further panels `options` asks for, in the
// order of PlotPanels.
std::vector<Panel> PanelsOf(const ResponseCurve& curve, const PlotOptions& options);

// How many panels each curve gets.
std::size_t PanelsPerCurve(const PlotPanels& panels);

}  // namespace brindlevar::plot

#endif  // BRINDLEVAR_RESPONSE_CURVE_PANELS_H
