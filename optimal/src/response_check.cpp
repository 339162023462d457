#include "response_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "cosine_transform.h"

namespace brindlevar {
namespace {

// Grid points per tap over 0..0.5: the amplitude's fastest ripple has a
// half period of 1 / (count - 1), so every peak has 32 or more points
// across it and the parabola through the top three finds its top.
constexpr std::size_t kPointsPerTap = 32;

// A peak is refined when its grid value is at least this fraction of the
// largest one: between grid points a peak rises by under 1%.
constexpr double kRefineFraction = 0.5;

// The amplitude as sum of b[m] cos(pi m f): each pair of taps at distance
// m / 2 from the centre.
std::vector<double> HalfAngleSeries(std::span<const double> taps) {
  const std::size_t count = taps.size();
  std::vector<double> b(count, 0.0);
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t twice = 2 * n + 1 > count ? 2 * n + 1 - count : count - 2 * n - 1;
    b[twice] += taps[n];
  }
  return b;
}

// Rotations of e^(i pi f) by one multiplication each, restarted from a sine
// and cosine every so many terms: long double keeps the angle within about
// 1e-17 over a block. Clenshaw's recurrence would be cheaper but loses up
// to count^2 roundings near f = 0 and 0.5, where long low-passes have
// their tightest stop bands.
constexpr std::size_t kRotationBlock = 64;

double DirectAmplitude(std::span<const double> b, double f) {
  const long double angle = std::numbers::pi_v<long double> * static_cast<long double>(f);
  const long double stepCos = std::cos(angle);
  const long double stepSin = std::sin(angle);
  long double sum = 0.0L;
  for (std::size_t block = 0; block < b.size(); block += kRotationBlock) {
    const long double start = angle * static_cast<long double>(block);
    long double c = std::cos(start);
    long double s = std::sin(start);
    const std::size_t end = std::min(b.size(), block + kRotationBlock);
    for (std::size_t m = block; m < end; ++m) {
      sum += static_cast<long double>(b[m]) * c;
      const long double next = c * stepCos - s * stepSin;
      s = s * stepCos + c * stepSin;
      c = next;
    }
  }
  return static_cast<double>(sum);
}

struct Sample {
  double f;
  double error;  // signed: weight * (A - gain)
};

// The top of the parabola through three samples, or the middle one when
// they do not bend the way a peak does.
double ParabolaTop(const Sample& a, const Sample& b, const Sample& c) {
  const double d1 = (b.error - a.error) / (b.f - a.f);
  const double d2 = (c.error - b.error) / (c.f - b.f);
  const double bend = (d2 - d1) / (c.f - a.f);
  if (!(bend != 0.0)) return b.f;
  const double top = (a.f + b.f) / 2.0 - d1 / (2.0 * bend);
  return top > a.f && top < c.f ? top : b.f;
}

}  // namespace

double MeasureWeightedError(std::span<const double> taps, std::span<const DesignBand> bands) {
  if (taps.empty()) return 0.0;
  const std::vector<double> b = HalfAngleSeries(taps);
  const auto exact = [&](const DesignBand& band, double f) {
    return band.weight * (DirectAmplitude(b, f) - band.gain);
  };
  // Grid point j is f = j / intervals; only j <= intervals / 2 is used.
  std::size_t intervals = 2;
  while (intervals < 2 * kPointsPerTap * taps.size()) intervals *= 2;
  const std::vector<double> amplitude = CosineSums(b, intervals);
  const auto step = static_cast<double>(intervals);

  double largest = 0.0;
  // Any nan makes the figure nan, so that no check can take it for small.
  bool undefined = false;
  struct Peak {
    Sample left, top, right;
    const DesignBand* band;
  };
  std::vector<Peak> peaks;
  for (const DesignBand& band : bands) {
    std::vector<Sample> samples{{band.lower, exact(band, band.lower)}};
    const auto first = static_cast<std::size_t>(std::floor(band.lower * step)) + 1;
    for (std::size_t j = first; static_cast<double>(j) < band.upper * step; ++j) {
      samples.push_back({static_cast<double>(j) / step, band.weight * (amplitude[j] - band.gain)});
    }
    samples.push_back({band.upper, exact(band, band.upper)});
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double e = std::fabs(samples[i].error);
      if (std::isnan(e)) undefined = true;
      largest = std::max(largest, e);
      if (i == 0 || i + 1 == samples.size()) continue;
      if (e >= std::fabs(samples[i - 1].error) && e >= std::fabs(samples[i + 1].error)) {
        peaks.push_back({samples[i - 1], samples[i], samples[i + 1], &band});
      }
    }
  }
  if (undefined) return std::nan("");
  // The largest peaks first: a design has about one per coefficient worth
  // refining, and rounding noise many more that cannot matter.
  std::sort(peaks.begin(), peaks.end(), [](const Peak& x, const Peak& y) {
    return std::fabs(x.top.error) > std::fabs(y.top.error);
  });
  const std::size_t refined = std::min(peaks.size(), 2 * taps.size() + 16);
  for (std::size_t p = 0; p < refined; ++p) {
    const Peak& peak = peaks[p];
    if (std::fabs(peak.top.error) < kRefineFraction * largest) break;
    const double f = ParabolaTop(peak.left, peak.top, peak.right);
    largest = std::max(largest, std::fabs(exact(*peak.band, f)));
  }
  return largest;
}

double LargestWeightedError(std::span<const double> taps, std::span<const DesignBand> bands) {
  return MeasureWeightedError(taps, bands);
}

}  // namespace brindlevar
