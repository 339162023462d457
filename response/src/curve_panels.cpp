#include "curve_panels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "svg_writer.h"

namespace brindlevar::plot {

namespace {

// Beyond this many samples a curve is thinned to the extremes of each stretch.
constexpr std::size_t kMaxVertices = 4000;
constexpr std::size_t kDecimationBuckets = kMaxVertices / 2;

// Value axes fitted to their curves get at most this many intervals.
constexpr std::size_t kFittedIntervals = 6;

// The passband close-up looks for the ripple's peaks and troughs within this
// many dB of 0 dB; the transition band falls through it without one.
constexpr double kPassbandSearchDb = 1.0;
// Room above the largest deviation, and the smallest range shown (a kernel
// of one tap has no ripple at all).
constexpr double kPassbandMargin = 1.2;
constexpr double kMinPassbandDb = 1e-6;

// The group delay is scaled to the frequencies where the kernel passes
// something: near a zero of the stopband it swings without bound.
constexpr double kGroupDelayRangeDb = 60.0;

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
  // consistent with where ValueScale::ToY draws it.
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

// The vertices of a curve, "x,y x,y ...": level i drawn across the page at
// across(i), thinned as VerticesToDraw says.
std::string CurvePoints(std::span<const double> levels, const ValueScale& scale,
                        const std::function<double(std::size_t)>& across) {
  std::string points;
  for (std::size_t i : VerticesToDraw(levels)) {
    if (!points.empty()) points += ' ';
    points += Coordinate(across(i));
    points += ',';
    points += Coordinate(scale.ToY(levels[i]));
  }
  return points;
}

// A curve over the frequency axis: as many vertices as it has both
// frequencies and levels.
std::string FrequencyCurvePoints(const std::vector<double>& frequency,
                                 const std::vector<double>& levels, const ValueScale& scale) {
  const std::size_t count = std::min(frequency.size(), levels.size());
  return CurvePoints(std::span<const double>(levels.data(), count), scale, [&](std::size_t i) {
    return FrequencyToX(std::isnan(frequency[i]) ? 0.0 : frequency[i]);
  });
}

struct Extent {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  void Add(double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
};

// Half the height of the passband close-up: the largest deviation from 0 dB
// of a peak or trough of the ripple (an end of the axis counts as one), or
// the ripple asked for, whichever is larger.
double PassbandDeviation(const std::vector<double>& levels,
                         const std::optional<RequirementLines>& requirements) {
  double deviation = 0.0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double level = levels[i];
    if (!(std::fabs(level) <= kPassbandSearchDb)) continue;
    const bool end = i == 0 || i + 1 == levels.size();
    const bool peak = !end && level >= levels[i - 1] && level >= levels[i + 1];
    const bool trough = !end && level <= levels[i - 1] && level <= levels[i + 1];
    if (end || peak || trough) deviation = std::max(deviation, std::fabs(level));
  }
  if (requirements && requirements->rippleDb) {
    deviation = std::max(deviation, std::fabs(*requirements->rippleDb));
  }
  return std::max(deviation * kPassbandMargin, kMinPassbandDb);
}

Extent GroupDelayExtent(const ResponseCurve& curve) {
  Extent magnitude;
  for (double level : curve.magnitudeDb) magnitude.Add(level);
  Extent delay;
  const std::size_t count = std::min(curve.magnitudeDb.size(), curve.groupDelaySamples.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (curve.magnitudeDb[i] >= magnitude.high - kGroupDelayRangeDb) {
      delay.Add(curve.groupDelaySamples[i]);
    }
  }
  return delay;
}

Panel OverFrequency(std::string title, ValueScale scale, const ResponseCurve& curve,
                    const std::vector<double>& levels) {
  Panel panel{std::move(title), std::move(scale), {}, true, {}, false};
  panel.points = FrequencyCurvePoints(curve.frequency, levels, panel.scale);
  return panel;
}

// The coefficients, or their running sum, against the tap index; 0 is
// always on the scale.
Panel OverTaps(std::string title, std::string axisTitle, const std::vector<double>& values) {
  Extent extent;
  extent.Add(0.0);
  for (double value : values) extent.Add(value);
  const std::size_t last = values.empty() ? 0 : values.size() - 1;
  Panel panel{std::move(title),
              FittedScale(extent.low, extent.high, kFittedIntervals, std::move(axisTitle)),
              {},
              false,
              TapTicks(last),
              false};
  panel.points = CurvePoints(
      values, panel.scale, [last](std::size_t k) { return TapToX(static_cast<double>(k), last); });
  return panel;
}

std::vector<double> RunningSum(const std::vector<double>& values) {
  std::vector<double> sums;
  sums.reserve(values.size());
  double sum = 0.0;
  for (double value : values) sums.push_back(sum += value);
  return sums;
}

}  // namespace

std::size_t PanelsPerCurve(const PlotPanels& panels) {
  return 1 + static_cast<std::size_t>(panels.passband) + static_cast<std::size_t>(panels.phase) +
         static_cast<std::size_t>(panels.groupDelay) + static_cast<std::size_t>(panels.impulse) +
         static_cast<std::size_t>(panels.step);
}

std::vector<Panel> PanelsOf(const ResponseCurve& curve, const PlotOptions& options) {
  const PlotPanels& wanted = options.panels;
  std::vector<Panel> panels;
  panels.push_back(OverFrequency(curve.name, MagnitudeScale(), curve, curve.magnitudeDb));
  panels.back().magnitude = true;
  if (wanted.passband) {
    const double half = PassbandDeviation(curve.magnitudeDb, options.requirements);
    panels.push_back(OverFrequency(curve.name + ": passband",
                                   FittedScale(-half, half, kFittedIntervals, "passband (dB)"),
                                   curve, curve.magnitudeDb));
    panels.back().magnitude = true;
  }
  if (wanted.phase) {
    Extent extent;
    for (double phase : curve.phaseRad) extent.Add(phase);
    panels.push_back(
        OverFrequency(curve.name + ": phase",
                      FittedScale(extent.low, extent.high, kFittedIntervals, "phase (rad)"), curve,
                      curve.phaseRad));
  }
  if (wanted.groupDelay) {
    const Extent extent = GroupDelayExtent(curve);
    panels.push_back(OverFrequency(
        curve.name + ": group delay",
        FittedScale(extent.low, extent.high, kFittedIntervals, "group delay (samples)"), curve,
        curve.groupDelaySamples));
  }
  if (wanted.impulse) {
    panels.push_back(OverTaps(curve.name + ": impulse response", "h[k]", curve.coefficients));
  }
  if (wanted.step) {
    panels.push_back(
        OverTaps(curve.name + ": step response", "sum of h[0..k]", RunningSum(curve.coefficients)));
  }
  return panels;
}

}  // namespace brindlevar::plot
