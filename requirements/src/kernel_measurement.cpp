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

double MagnitudeAt(std::span<const double> taps, double f) {
  std::complex<double> sum = 0.0;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    sum += taps[k] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(k));
  }
  return std::abs(sum);
}

KernelMeasurement MeasureKernel(const DenseResponse& response, std::span<const double> taps,
                                std::span<const RequirementBand> bands) {
  KernelMeasurement measured;
  measured.gridPoints = response.magnitude.size();
  measured.stopbandAttenuationDb = -Db(0.0);
  auto account = [&](const RequirementBand& band, double magnitude) {
    if (band.pass()) {
      measured.passbandDeviationDb =
          std::max(measured.passbandDeviationDb, std::abs(Db(magnitude / band.gain)));
    } else {
      measured.stopbandAttenuationDb = std::min(measured.stopbandAttenuationDb, -Db(magnitude));
    }
  };
  const std::size_t last = response.magnitude.size() - 1;
  for (const RequirementBand& band : bands) {
    account(band, MagnitudeAt(taps, band.lower));
    account(band, MagnitudeAt(taps, band.upper));
    const auto first = static_cast<std::size_t>(std::ceil(band.lower / response.step));
    const auto end = std::min(last, static_cast<std::size_t>(band.upper / response.step));
    for (std::size_t j = first; j <= end; ++j) account(band, response.magnitude[j]);
  }
  return measured;
}

bool Meets(const KernelMeasurement& measured, double attenuationDb, double rippleDb) {
  return measured.stopbandAttenuationDb >= attenuationDb &&
         measured.passbandDeviationDb <= rippleDb;
}

}  // namespace brindlevar
