#include "response/frequency_response.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace brindlevar {

namespace {

// |H| at or below this is reported as kMagnitudeFloorDb (10^(-400/20)).
constexpr long double kFloorMagnitude = 1e-20L;

double MagnitudeToDb(long double re, long double im) {
  // hypot, not sqrt of the squares: where long double is no wider than
  // double, the squares of large sums would overflow.
  const long double magnitude = std::hypot(re, im);
  if (magnitude <= kFloorMagnitude) return kMagnitudeFloorDb;  // nan falls through
  return static_cast<double>(20.0L * std::log10(magnitude));
}

}  // namespace

std::vector<double> ResponseFrequencies(std::size_t points) {
  std::vector<double> frequencies;
  frequencies.reserve(points);
  if (points == 1) frequencies.push_back(0.0);
  if (points < 2) return frequencies;
  const double period = 2.0 * static_cast<double>(points - 1);
  for (std::size_t j = 0; j < points; ++j) {
    frequencies.push_back(static_cast<double>(j) / period);
  }
  return frequencies;
}

std::vector<double> MagnitudeResponseDb(std::span<const double> coefficients, std::size_t points) {
  std::vector<double> result;
  result.reserve(points);
  if (points == 0) return result;
  if (points == 1) {
    long double sum = 0.0L;
    for (double c : coefficients) sum += c;
    result.push_back(MagnitudeToDb(sum, 0.0L));
    return result;
  }

  // f_j * k = j * k / period cycles. Keeping the phase as the integer
  // (j * k) mod period makes every angle exact before the table lookup, so the
  // error does not grow with k the way 2 pi f k in floating point would.
  const std::uint64_t period = 2 * static_cast<std::uint64_t>(points - 1);
  // Cosine and sine side by side: one cache line per lookup.
  struct Rotation {
    long double cosine;
    long double sine;
  };
  std::vector<Rotation> table(period);
  const long double step =
      2.0L * std::numbers::pi_v<long double> / static_cast<long double>(period);
  for (std::uint64_t r = 0; r < period; ++r) {
    table[r] = {std::cos(step * static_cast<long double>(r)),
                std::sin(step * static_cast<long double>(r))};
  }

  for (std::uint64_t j = 0; j < points; ++j) {
    long double re = 0.0L;
    long double im = 0.0L;
    std::uint64_t phase = 0;
    for (double c : coefficients) {
      re += c * table[phase].cosine;
      im -= c * table[phase].sine;
      phase += j;  // j < period, so one subtraction keeps it reduced
      if (phase >= period) phase -= period;
    }
    result.push_back(MagnitudeToDb(re, im));
  }
  return result;
}

ResponseCurve ComputeResponseCurve(std::string name, std::span<const double> coefficients,
                                   std::size_t points) {
  ResponseCurve curve;
  curve.name = std::move(name);
  curve.frequency = ResponseFrequencies(points);
  curve.magnitudeDb = MagnitudeResponseDb(coefficients, points);
  return curve;
}

}  // namespace brindlevar
