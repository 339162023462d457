#include "requirements/kernel_measurement.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

namespace brindlevar {
namespace {

// Points of the grid per FFT bin: the grid is 16 times finer than one
// zero-padded transform of the kernel, which is what a check of "at least
// 16 (M + 1) points" asks.
constexpr std::size_t kSubBins = 16;
// Below this the gain counts as an exact zero: 400 dB, far beyond what a
// double-precision kernel reaches by rounding.
constexpr double kSmallestMagnitude = 1e-20;

struct FftwFree {
  void operator()(fftw_complex* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

FftwBuffer AllocateComplex(std::size_t n) {
  return FftwBuffer(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n)));
}

double Db(double magnitude) { return 20.0 * std::log10(std::max(magnitude, kSmallestMagnitude)); }

// Taps rotated by one multiplication each before the rotation starts again
// from a sine and cosine: long double keeps 64 such rotations within about
// 1e-17 of the exact angle.
constexpr std::size_t kRotationBlock = 64;

// Newton's steps converge quadratically from a grid point next to a peak;
// the bisections that guard them halve the bracket. Either way this many
// reach the peak's value to rounding.
constexpr int kMostRefinements = 60;
// A bracket or step this small, relative to the frequency, ends the search.
constexpr double kRefinedWidth = 1e-13;

// Which peaks on the grid are refined: those within this many dB of the
// band's worst point on the grid (stop bands), or of at least 1 / this
// much of its worst deviation (pass bands). The grid misses a peak by at
// most a few hundredths of a dB, so this is ample.
constexpr double kRefineWithinDb = 3.0;
constexpr double kRefineWithin = 2.0;

}  // namespace

DenseResponse DenseMagnitude(std::span<const double> taps) {
  std::size_t bins = 64;
  while (bins < 2 * taps.size()) bins *= 2;
  const std::size_t period = kSubBins * bins;
  DenseResponse response;
  response.step = 1.0 / static_cast<double>(period);
  response.magnitude.assign(period / 2 + 1, 0.0);
  FftwBuffer in = AllocateComplex(bins);
  FftwBuffer out = AllocateComplex(bins);
  const fftw_plan plan =
      fftw_plan_dft_1d(static_cast<int>(bins), in.get(), out.get(), FFTW_FORWARD, FFTW_ESTIMATE);
  // Sub-grid s is the transform of the kernel shifted down by s / period
  // cycles: its bin b lies at (b * kSubBins + s) / period. The phase is kept
  // as the integer (s k) mod period, so its angle is exact before the sine.
  for (std::size_t s = 0; s < kSubBins; ++s) {
    for (std::size_t k = 0; k < bins; ++k) in[k][0] = in[k][1] = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((s * k) % period) /
                           static_cast<double>(period);
      in[k][0] = taps[k] * std::cos(angle);
      in[k][1] = taps[k] * std::sin(angle);
    }
    fftw_execute(plan);
    for (std::size_t b = 0; b <= bins / 2; ++b) {
      const std::size_t j = b * kSubBins + s;
      if (j < response.magnitude.size()) response.magnitude[j] = std::hypot(out[b][0], out[b][1]);
    }
  }
  fftw_destroy_plan(plan);
  return response;
}

namespace {

// The sums of ResponseAt; without the derivatives a third of the work, for
// the many single values a search takes.
template <bool kDerivatives>
ResponseNear Sums(std::span<const double> taps, double f) {
  // H(f) e^(i pi f M) = sum h[k] e^(-i 2 pi f (k - M/2)): about the centre
  // the terms of a symmetric kernel stay small and nothing cancels in the
  // derivatives. The rotation by one tap is applied within short blocks,
  // each started from the library's own sine and cosine, so its rounding
  // never builds up over a long kernel.
  const long double theta = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(f);
  const long double centre = static_cast<long double>(taps.size() - 1) / 2.0L;
  const long double turnRe = std::cos(theta);
  const long double turnIm = -std::sin(theta);
  long double re = 0.0L, im = 0.0L, re1 = 0.0L, im1 = 0.0L, re2 = 0.0L, im2 = 0.0L;
  for (std::size_t block = 0; block < taps.size(); block += kRotationBlock) {
    const long double start = theta * (static_cast<long double>(block) - centre);
    long double zRe = std::cos(start);
    long double zIm = -std::sin(start);
    // Written out: std::complex's product checks for infinities on every
    // multiplication, at several times the cost.
    const auto turn = [&] {
      const long double next = zRe * turnRe - zIm * turnIm;
      zIm = zRe * turnIm + zIm * turnRe;
      zRe = next;
    };
    const std::size_t end = std::min(taps.size(), block + kRotationBlock);
    for (std::size_t k = block; k < end; ++k) {
      const long double h = taps[k];
      const long double u =
          2.0L * std::numbers::pi_v<long double> * (static_cast<long double>(k) - centre);
      // d/df of e^(-i f u) is -i u times itself.
      re += h * zRe;
      im += h * zIm;
      if constexpr (kDerivatives) {
        re1 += h * u * zIm;
        im1 -= h * u * zRe;
        re2 -= h * u * u * zRe;
        im2 -= h * u * u * zIm;
      }
      turn();
    }
  }
  ResponseNear near;
  near.power = re * re + im * im;
  near.slope = 2.0L * (re * re1 + im * im1);
  near.curvature = 2.0L * (re1 * re1 + re * re2 + im1 * im1 + im * im2);
  return near;
}

}  // namespace

ResponseNear ResponseAt(std::span<const double> taps, double f) { return Sums<true>(taps, f); }

double MagnitudeAt(std::span<const double> taps, double f) {
  return static_cast<double>(std::sqrt(Sums<false>(taps, f).power));
}

namespace {

// One band's samples in order: the exact edges and the grid points between.
struct BandSample {
  double f;
  double magnitude;
};

std::vector<BandSample> BandSamples(const DenseResponse& response, std::span<const double> taps,
                                    const RequirementBand& band) {
  std::vector<BandSample> samples{{band.lower, MagnitudeAt(taps, band.lower)}};
  const std::size_t last = response.magnitude.size() - 1;
  const auto first = static_cast<std::size_t>(std::ceil(band.lower / response.step));
  const auto end = std::min(last, static_cast<std::size_t>(band.upper / response.step));
  for (std::size_t j = first; j <= end; ++j) {
    const double f = static_cast<double>(j) * response.step;
    if (f > band.lower && f < band.upper) samples.push_back({f, response.magnitude[j]});
  }
  samples.push_back({band.upper, MagnitudeAt(taps, band.upper)});
  return samples;
}

// The largest (direction +1) or smallest (-1) |H| between low and high,
// from `from`: Newton's steps on the slope of |H|^2, kept inside a bracket
// that the slope's sign narrows, bisecting where a step would leave it.
// Every value taken is the response itself, so the result is a value |H|
// truly reaches, never less extreme than the grid point it starts from.
double RefineExtremum(std::span<const double> taps, double low, double high, double from,
                      double startMagnitude, int direction) {
  double best = startMagnitude;
  double f = from;
  for (int i = 0; i < kMostRefinements; ++i) {
    const ResponseNear near = ResponseAt(taps, f);
    const double magnitude = static_cast<double>(std::sqrt(near.power));
    if (direction * (magnitude - best) > 0.0) best = magnitude;
    const long double slope = direction * near.slope;
    (slope > 0.0L ? low : high) = f;
    const long double curvature = direction * near.curvature;
    const double width = high - low;
    if (width <= kRefinedWidth * high) break;
    if (curvature < 0.0L) {
      const double step = static_cast<double>(-near.slope / near.curvature);
      if (std::abs(step) <= kRefinedWidth * high) break;
      if (f + step > low && f + step < high) {
        f += step;
        continue;
      }
    }
    f = low + width / 2.0;
  }
  return best;
}

}  // namespace

KernelMeasurement MeasureKernel(const DenseResponse& response, std::span<const double> taps,
                                std::span<const RequirementBand> bands) {
  KernelMeasurement measured;
  measured.gridPoints = response.magnitude.size();
  measured.stopbandAttenuationDb = -Db(0.0);
  if (!std::all_of(taps.begin(), taps.end(), [](double tap) { return std::isfinite(tap); })) {
    // Such a kernel meets nothing, and says so in every figure.
    measured.passbandDeviationDb = std::numeric_limits<double>::infinity();
    measured.stopbandAttenuationDb = -std::numeric_limits<double>::infinity();
    return measured;
  }
  for (const RequirementBand& band : bands) {
    const std::vector<BandSample> samples = BandSamples(response, taps, band);
    // How far a gain lies from what the band wants, as the band counts it.
    const auto deviation = [&](double magnitude) {
      return band.pass() ? std::abs(Db(magnitude / band.gain)) : Db(magnitude);
    };
    double worst = -std::numeric_limits<double>::infinity();
    for (const BandSample& sample : samples) worst = std::max(worst, deviation(sample.magnitude));
    // A peak between two grid points rises above the higher one by a small
    // fraction of a decibel (the grid has 32 points to the fastest ripple a
    // kernel of M + 1 taps can have); peaks further below the worst one on
    // the grid cannot become the worst and are not refined.
    const double considered = band.pass() ? worst / kRefineWithin : worst - kRefineWithinDb;
    // The edges take part with one neighbour each: a peak between an edge
    // and the first grid point inside rises above the edge's value.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const BandSample& s = samples[i];
      const BandSample& before = samples[i == 0 ? 0 : i - 1];
      const BandSample& after = samples[i + 1 == samples.size() ? i : i + 1];
      if (before.f == after.f) continue;  // a band of one point
      const bool peak = s.magnitude >= before.magnitude && s.magnitude >= after.magnitude;
      const bool dip = s.magnitude <= before.magnitude && s.magnitude <= after.magnitude;
      // In a stop band only peaks count; in a pass band peaks above the
      // gain and dips below it.
      const bool above = !band.pass() || s.magnitude > band.gain;
      const bool counts = above ? peak : dip;
      if (!counts || deviation(s.magnitude) < considered) continue;
      const double refined =
          RefineExtremum(taps, before.f, after.f, s.f, s.magnitude, above ? +1 : -1);
      worst = std::max(worst, deviation(refined));
    }
    if (band.pass()) {
      measured.passbandDeviationDb = std::max(measured.passbandDeviationDb, worst);
    } else {
      measured.stopbandAttenuationDb = std::min(measured.stopbandAttenuationDb, -worst);
    }
  }
  return measured;
}

bool Meets(const KernelMeasurement& measured, double attenuationDb, double rippleDb) {
  return measured.stopbandAttenuationDb >= attenuationDb &&
         measured.passbandDeviationDb <= rippleDb;
}

}  // namespace brindlevar
