// Draws magnitude responses as one self-contained SVG document.
//
// One panel per curve, stacked top to bottom in the order given, each with
// its own frequency and dB axes and grid; when the kernels came from a band
// design, dashed markers show the band edges. On request each curve gets
// further panels below its magnitude: the passband close up, the phase, the
// group delay, the coefficients and their running sum. The document needs no scripts,
// fonts or other files, and every number in it is printed the same way
// whatever the process locale.
#ifndef BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H
#define BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "response/frequency_response.h"

namespace brindlevar {

// The design the kernels came from: named in the title, its band marked.
struct PlotBand {
  std::uint32_t length = 0;      // kernel length M
  double centerFrequency = 0.0;  // cycles per sample
  double halfWidth = 0.0;        // cycles per sample

  // The edges as the title names them: Lower() to Upper(). A negative half
  // width puts Lower() above Upper().
  double Lower() const { return centerFrequency - halfWidth; }
  double Upper() const { return centerFrequency + halfWidth; }
};

// What a kernel designed from requirements was asked to meet, drawn over
// each magnitude panel. Everything is optional; an empty value draws nothing.
struct RequirementLines {
  std::vector<double> edges;            // band edges, cycles per sample
  std::optional<double> attenuationDb;  // stopband floor, drawn at -attenuationDb
  std::optional<double> rippleDb;       // passband deviation, drawn at +-rippleDb
};

// The panels drawn for each curve besides its magnitude, in this order
// below it. The phase and group delay panels need the curve's phaseRad and
// groupDelaySamples, the impulse and step panels its coefficients
// (ComputeDetailedResponseCurve); what is missing is drawn as no line.
struct PlotPanels {
  bool passband = false;    // the magnitude near 0 dB, scaled to show the ripple
  bool phase = false;       // unwrapped phase, radians
  bool groupDelay = false;  // samples
  bool impulse = false;     // the coefficients against their index
  bool step = false;        // the running sum of the coefficients

  bool Any() const { return passband || phase || groupDelay || impulse || step; }
};

// What the document shows besides the curves.
struct PlotOptions {
  // No band: no band markers or shading, and the title counts the kernels.
  std::optional<PlotBand> band;
  // Samples per second, kMinSampleRateHz..kMaxSampleRateHz. With a rate the
  // frequency axis, band edges and band title are in Hz (0 to rate / 2);
  // without one, in cycles per sample (0 to 0.5).
  std::optional<double> sampleRate;
  // Lines for the requirements the kernels were designed to meet, over the
  // magnitude and passband panels.
  std::optional<RequirementLines> requirements = std::nullopt;
  PlotPanels panels = {};
};

// The sample rates whose axis labels stay short enough to print in full
// ("0.00000045" to "500000000000").
inline constexpr double kMinSampleRateHz = 1e-6;
inline constexpr double kMaxSampleRateHz = 1e12;

// The visible dB range of every panel; lower values are clipped at the
// bottom edge of the panel.
inline constexpr double kPlotTopDb = 10.0;
inline constexpr double kPlotBottomDb = -120.0;

struct PlotDocument {
  std::string svg;    // the whole document; empty when error is set
  std::string error;  // what is wrong with the options, e.g.
                      // "sample rate 0 Hz out of range 1e-06..1e+12 Hz"
  bool ok() const { return error.empty(); }
};

// Each curve becomes exactly one <polyline class="curve">, decimated to at
// most a few thousand vertices with the peaks and nulls of each stretch kept;
// its panel is titled with the curve's name. Frequencies are clamped to
// 0..0.5; a nan level is drawn at the bottom edge. A band edge outside 0..0.5
// (or not finite) gets no marker but still appears in the title. Curve names
// may hold any text: they are escaped, and bytes that XML cannot carry are
// replaced by '?'. Fails only for a sample rate out of range.
PlotDocument RenderResponsePlot(const PlotOptions& options, std::span<const ResponseCurve> curves);

// The batch run's plot: the band marked, frequencies in cycles per sample.
// The same document as RenderResponsePlot({band, no rate}, curves), which
// cannot fail.
std::string RenderResponsePlot(const PlotBand& band, std::span<const ResponseCurve> curves);

// The escaping used for every text and attribute value of the document:
// & < > " ' become entities; control characters other than tab, line feed
// and carriage return, and bytes that are not valid UTF-8, become '?'.
std::string XmlEscape(std::string_view text);

}  // namespace brindlevar

#endif  // BRINDLEVAR_RESPONSE_RESPONSE_PLOT_H
