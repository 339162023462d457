// The frequency axis all panels share, laid out once before anything is
// drawn: where a frequency lies across the page, which ticks the axis gets
// and what they say, and where the band edges fall.
#ifndef BRINDLEVAR_RESPONSE_FREQUENCY_AXIS_H
#define BRINDLEVAR_RESPONSE_FREQUENCY_AXIS_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "response/response_plot.h"

namespace brindlevar::plot {

// Across the page, in SVG user units (pixels at 100 % zoom): every plot
// area spans kPlotLeft to kPlotRight, 0 to kMaxFrequency cycles per sample.
inline constexpr double kWidth = 960.0;
inline constexpr double kPlotLeft = 84.0;  // room for the rotated axis title and "-120"
inline constexpr double kPlotRight = kWidth - 28.0;
inline constexpr double kPlotWidth = kPlotRight - kPlotLeft;
inline constexpr double kMaxFrequency = 0.5;

// Tick and band edge labels must be drawn at this size for the spacing
// below to hold.
inline constexpr double kTickFontSize = 11.0;

// Frequencies off the axis are drawn at its ends.
double FrequencyToX(double frequency);

// The spacing rule for every pair of labels centred on the frequency axis:
// they overlap when their centres are closer than half their widths and a gap.
bool LabelsOverlap(double x1, std::string_view label1, double x2, std::string_view label2);

struct AxisTick {
  double x;
  std::string label;
};

// The frequency axis in the unit the reader asked for. Curves and band edges
// stay in cycles per sample; only the ticks and texts change unit.
struct FrequencyAxis {
  double unitsPerCycle;         // 1, or the sample rate in Hz
  std::string unit;             // "cycles/sample" or "Hz"
  std::vector<AxisTick> ticks;  // from 0, at multiples of one step, up to the right edge
};

// The finest step of 1, 2 or 5 times a power of ten that gives at most a
// dozen intervals and labels that do not overlap.
FrequencyAxis MakeFrequencyAxis(std::optional<double> sampleRate);

struct BandEdge {
  double frequency;
  std::string label;  // in the axis unit
  double x;
};

// What a band puts on every panel: the shaded part of the band on the
// frequency axis (shaded even when one edge lies off the axis and gets no
// marker) and the edges that fall on the axis, lower first.
struct BandMarks {
  std::optional<std::pair<double, double>> shade;
  std::vector<BandEdge> edges;
};

// No band, no marks.
BandMarks MakeBandMarks(const std::optional<PlotBand>& band, const FrequencyAxis& axis);

}  // namespace brindlevar::plot

#endif  // BRINDLEVAR_RESPONSE_FREQUENCY_AXIS_H
