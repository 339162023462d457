#include "frequency_axis.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "svg_writer.h"

namespace brindlevar::plot {

namespace {

// Up to this many steps between frequency ticks, fewer when their labels
// would not fit: 0.05 steps in cycles per sample, 500 Hz steps at 8000 Hz.
constexpr std::size_t kMaxFrequencyIntervals = 12;

// Average advance of a digit in a generic sans-serif face, as a share of the
// font size; used only to keep labels from overwriting each other.
constexpr double kCharWidthShare = 0.6;
constexpr double kLabelGap = 6.0;

// Tick labels: plain digits with as many decimals as the tick step has, less
// trailing zeros ("0.15", "0.5", "4000"), never an exponent.
std::string TickLabel(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  std::string label(buffer.data(), result.ptr);
  if (label.find('.') != std::string::npos) {
    label.erase(label.find_last_not_of('0') + 1);
    if (label.back() == '.') label.pop_back();
  }
  return label;
}

double EstimatedTextWidth(std::string_view text, double fontSize) {
  return static_cast<double>(text.size()) * fontSize * kCharWidthShare;
}

bool AnyLabelsOverlap(const std::vector<AxisTick>& ticks) {
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    if (LabelsOverlap(ticks[i - 1].x, ticks[i - 1].label, ticks[i].x, ticks[i].label)) return true;
  }
  return false;
}

// Ticks every mantissa * 10^exponent axis units. The step is built from
// exact integers (5 / 100, not 5 * 0.01) so that its multiples land on the
// doubles nearest the decimal values.
std::vector<AxisTick> TicksEvery(int mantissa, int exponent, double axisEnd, double unitsPerCycle) {
  const double power = std::pow(10.0, std::abs(exponent));
  const double step = exponent < 0 ? mantissa / power : mantissa * power;
  // The end of the axis is usually a multiple of the step; rounding must not
  // drop its tick.
  const auto count = static_cast<int>(std::floor(axisEnd / step * (1.0 + 1e-9)));
  std::vector<AxisTick> ticks;
  for (int k = 0; k <= count; ++k) {
    const double value = step * k;
    ticks.push_back(
        {FrequencyToX(value / unitsPerCycle), TickLabel(value, std::max(0, -exponent))});
  }
  return ticks;
}

// The part of the band on the axis, or nothing when none of it is.
std::optional<std::pair<double, double>> ShadedBand(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  if (low > high) std::swap(low, high);
  low = std::max(low, 0.0);
  high = std::min(high, kMaxFrequency);
  if (!(low < high)) return std::nullopt;
  return std::make_pair(low, high);
}

}  // namespace

double FrequencyToX(double frequency) {
  return kPlotLeft + std::clamp(frequency, 0.0, kMaxFrequency) / kMaxFrequency * kPlotWidth;
}

bool LabelsOverlap(double x1, std::string_view label1, double x2, std::string_view label2) {
  const double room =
      (EstimatedTextWidth(label1, kTickFontSize) + EstimatedTextWidth(label2, kTickFontSize)) /
          2.0 +
      kLabelGap;
  return std::fabs(x2 - x1) < room;
}

FrequencyAxis MakeFrequencyAxis(std::optional<double> sampleRate) {
  FrequencyAxis axis{sampleRate.value_or(1.0), sampleRate ? "Hz" : "cycles/sample", {}};
  const double axisEnd = kMaxFrequency * axis.unitsPerCycle;
  const int firstExponent = static_cast<int>(
      std::floor(std::log10(axisEnd / static_cast<double>(kMaxFrequencyIntervals))));
  // Within the rates allowed, a step of the whole axis always fits; the
  // bound only guards the loop.
  for (int exponent = firstExponent; exponent <= firstExponent + 2; ++exponent) {
    for (int mantissa : {1, 2, 5}) {
      std::vector<AxisTick> ticks = TicksEvery(mantissa, exponent, axisEnd, axis.unitsPerCycle);
      if (ticks.size() > kMaxFrequencyIntervals + 1 || AnyLabelsOverlap(ticks)) continue;
      axis.ticks = std::move(ticks);
      return axis;
    }
  }
  axis.ticks = {{FrequencyToX(0.0), "0"}};
  return axis;
}

BandMarks MakeBandMarks(const std::optional<PlotBand>& band, const FrequencyAxis& axis) {
  BandMarks marks;
  if (!band) return marks;
  const double lower = band->Lower();
  const double upper = band->Upper();
  marks.shade = ShadedBand(lower, upper);
  for (double edge : {lower, upper}) {
    if (!std::isfinite(edge) || edge < 0.0 || edge > kMaxFrequency) continue;
    marks.edges.push_back({edge, Value(edge * axis.unitsPerCycle), FrequencyToX(edge)});
  }
  std::vector<BandEdge>& edges = marks.edges;
  std::sort(edges.begin(), edges.end(),
            [](const BandEdge& a, const BandEdge& b) { return a.frequency < b.frequency; });
  if (edges.size() == 2 && edges[0].frequency == edges[1].frequency) edges.pop_back();
  return marks;
}

}  // namespace brindlevar::plot
