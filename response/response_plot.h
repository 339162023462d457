// Draws magnitude responses as one self-contained SVG document.
//
// One panel per curve, stacked top to bottom in the order given, each with
// its own frequency and dB axes, grid, and dashed markers at the band edges.
// The document needs no scripts, fonts or other files, and every number in it
// is printed the same way whatever the process locale.
#ifndef BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H
#define BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "response/frequency_response.h"

namespace brindlevar {

// What the title says and where the band markers go.
struct PlotInfo {
  std::uint32_t length = 0;      // kernel length M
  double centerFrequency = 0.0;  // cycles per sample
  double halfWidth = 0.0;        // the band is centre - half width to centre + half width
};

// The visible dB range of every panel; lower values are clipped at the
// bottom edge of the panel.
inline constexpr double kPlotTopDb = 10.0;
inline constexpr double kPlotBottomDb = -120.0;

// Each curve becomes exactly one <polyline class="curve">, decimated to at
// most a few thousand vertices with the peaks and nulls of each stretch kept.
// Frequencies are clamped to 0..0.5; a nan level is drawn at the bottom edge.
// A band edge outside 0..0.5 (or not finite) gets no marker but still appears
// in the title. Curve names may hold any text: they are escaped, and bytes
// that XML cannot carry are replaced by '?'.
std::string RenderResponsePlot(const PlotInfo& info, std::span<const ResponseCurve> curves);

// The escaping used for every text and attribute value of the document:
// & < > " ' become entities; control characters other than tab, line feed
// and carriage return, and bytes that are not valid UTF-8, become '?'.
std::string XmlEscape(std::string_view text);

}  // namespace brindlevar

#endif  // BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H
