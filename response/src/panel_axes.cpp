#include "panel_axes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "response/response_plot.h"

namespace brindlevar::plot {

namespace {

// The magnitude panel's levels may go this far past its edges.
constexpr double kMagnitudeOvershootDb = 5.0;
constexpr double kMagnitudeTickStepDb = 20.0;

constexpr std::size_t kTapIntervals = 10;

// mantissa * 10^exponent built from exact integers (5 / 100, not 5 * 0.01),
// so that its multiples land on the doubles nearest the decimal values.
double Step(int mantissa, int exponent) {
  const double power = std::pow(10.0, std::abs(exponent));
  return exponent < 0 ? mantissa / power : mantissa * power;
}

struct TickRange {
  double step;
  double first;  // in steps
  double last;   // in steps
};

// The finest 1, 2 or 5 step that covers low..high (low < high, both finite)
// with at most `intervals` intervals between multiples of it.
TickRange Covering(double low, double high, std::size_t intervals) {
  const double count = static_cast<double>(std::max<std::size_t>(intervals, 1));
  const int exponent = static_cast<int>(std::floor(std::log10((high - low) / count)));
  for (int e = exponent; e <= exponent + 2; ++e) {
    for (int mantissa : {1, 2, 5}) {
      const double step = Step(mantissa, e);
      const double first = std::floor(low / step);
      const double last = std::ceil(high / step);
      if (last - first <= count) return {step, first, last};
    }
  }
  return {high - low, 0.0, 1.0};  // not reached for finite ends
}

}  // namespace

double ValueScale::ToY(double value) const {
  if (std::isnan(value)) value = bottom - overshoot;
  value = std::clamp(value, bottom - overshoot, top + overshoot);
  return kPanelTitleHeight + (top - value) / (top - bottom) * kPlotHeight;
}

ValueScale MagnitudeScale() {
  ValueScale scale{kPlotTopDb, kPlotBottomDb, kMagnitudeOvershootDb, {}, "magnitude (dB)"};
  for (double db = 0.0; db >= kPlotBottomDb; db -= kMagnitudeTickStepDb) {
    scale.ticks.push_back(db);
  }
  return scale;
}

ValueScale FittedScale(double low, double high, std::size_t intervals, std::string title) {
  // The span itself must be finite for the step to be.
  if (!std::isfinite(high - low)) {
    low = -1.0;
    high = 1.0;
  }
  if (low > high) std::swap(low, high);
  if (high - low <= 1e-9 * std::max(std::fabs(low), std::fabs(high))) {
    const double room = low == 0.0 ? 1.0 : 0.01 * std::fabs(low);
    low -= room;
    high += room;
  }
  const TickRange range = Covering(low, high, intervals);
  ValueScale scale{range.last * range.step,
                   range.first * range.step,
                   (range.last - range.first) * range.step * kMagnitudeOvershootDb /
                       (kPlotTopDb - kPlotBottomDb),
                   {},
                   std::move(title)};
  for (double k = range.last; k >= range.first; k -= 1.0) scale.ticks.push_back(k * range.step);
  return scale;
}

double TapToX(double tap, std::size_t last) {
  if (last == 0) return kPlotLeft;
  return kPlotLeft + std::clamp(tap / static_cast<double>(last), 0.0, 1.0) * kPlotWidth;
}

std::vector<AxisTick> TapTicks(std::size_t last) {
  std::vector<AxisTick> ticks;
  std::size_t step = 1;
  if (last > kTapIntervals) {
    step = static_cast<std::size_t>(Covering(0.0, static_cast<double>(last), kTapIntervals).step);
  }
  for (std::size_t tap = 0; tap <= last; tap += step) {
    ticks.push_back({TapToX(static_cast<double>(tap), last), std::to_string(tap)});
  }
  return ticks;
}

}  // namespace brindlevar::plot
