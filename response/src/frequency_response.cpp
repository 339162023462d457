#include "response/frequency_response.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace brindlevar {

namespace {

// |H| at or below this is reported as kMagnitudeFloorDb (10^(-400/20)).
constexpr long double kFloorMagnitude = 1e-20L;

// A sum D[m] (below) no larger than this share of its scale,
// sum |k - M/2|^m |h[k]|, is taken for zero. Rounding in long double leaves
// about 1e-19 of the scale in it; where a kernel is not exactly symmetric,
// that residue over |H| squared is the error of the quotient near a zero,
// while the limit taken at the zero is off by about the distance to it.
// This share keeps both errors small.
constexpr long double kZeroShare = 1e-9L;

// Zeros of higher order than this are not looked for: a kernel that still
// looks like zero there is taken for a kernel of zeros.
constexpr unsigned kMaxZeroOrder = 8;

constexpr long double kPi = std::numbers::pi_v<long double>;

double MagnitudeToDb(long double re, long double im) {
  // hypot, not sqrt of the squares: where long double is no wider than
  // double, the squares of large sums would overflow.
  const long double magnitude = std::hypot(re, im);
  if (magnitude <= kFloorMagnitude) return kMagnitudeFloorDb;  // nan falls through
  return static_cast<double>(20.0L * std::log10(magnitude));
}

// Cosine and sine side by side: one cache line per lookup.
struct Rotation {
  long double cosine;
  long double sine;
};

// The rotations by r / period of a turn, r = 0 .. period - 1.
std::vector<Rotation> RotationTable(std::uint64_t period) {
  std::vector<Rotation> table(period);
  const long double step = 2.0L * kPi / static_cast<long double>(period);
  for (std::uint64_t r = 0; r < period; ++r) {
    table[r] = {std::cos(step * static_cast<long double>(r)),
                std::sin(step * static_cast<long double>(r))};
  }
  return table;
}

// Evaluates H(f_j) = sum h[k] e^(-i 2 pi f_j k) at the frequencies of
// ResponseFrequencies(points).
class ResponseEvaluator {
 public:
  ResponseEvaluator(std::span<const double> coefficients, std::size_t points)
      : coefficients_(coefficients),
        period_(points < 2 ? 1 : 2 * static_cast<std::uint64_t>(points - 1)) {
    // f_j * k = j * k / period cycles. Keeping the phase as the integer
    // (j * k) mod period makes every angle exact before the table lookup, so
    // the error does not grow with k the way 2 pi f k in floating point
    // would.
    table_ = RotationTable(period_);
  }

  std::complex<long double> At(std::uint64_t j) const {
    long double re = 0.0L;
    long double im = 0.0L;
    std::uint64_t phase = 0;
    for (double c : coefficients_) {
      re += c * table_[phase].cosine;
      im -= c * table_[phase].sine;
      phase += j;  // j < period, so one subtraction keeps it reduced
      if (phase >= period_) phase -= period_;
    }
    return {re, im};
  }

 private:
  std::span<const double> coefficients_;
  std::uint64_t period_;
  std::vector<Rotation> table_;
};

// The group delay from sums about the kernel's centre M/2:
//   D[m] = sum (k - M/2)^m h[k] e^(-i w (k - M/2)),
//   delay = M/2 + Re(D[1] / D[0]).
// Taken a pair of taps k and M-k at a time, the sums hold no rounding
// residue where a kernel is exactly symmetric or antisymmetric: each D[m] is
// then exactly real or exactly imaginary, and the next one the other, so
// that the delay is exactly M/2 even beside a zero of H, where the quotient
// of two rounded sums would otherwise be rounding noise.
class CentredEvaluator {
 public:
  CentredEvaluator(std::span<const double> coefficients, std::size_t points)
      : coefficients_(coefficients),
        // The angles w (k - M/2) are multiples of half the step of the
        // frequencies: twice as many of them per turn.
        period_(points < 2 ? 1 : 4 * static_cast<std::uint64_t>(points - 1)) {
    table_ = RotationTable(period_);
  }

  // At a zero of H, D[1] / D[0] is 0/0 in the limit; its real part tends to
  // Re(D[m+1] / ((m+1) D[m])) for a zero of order m. nan for a kernel of
  // zeros (or one too close to zero at every order looked at).
  double GroupDelay(std::uint64_t j) const {
    if (coefficients_.empty()) return std::numeric_limits<double>::quiet_NaN();
    const long double centre = static_cast<long double>(coefficients_.size() - 1) / 2.0L;
    for (unsigned m = 0; m <= kMaxZeroOrder; ++m) {
      const std::complex<long double> lower = Sum(j, m);
      if (std::abs(lower) <= kZeroShare * Scale(m)) continue;
      const std::complex<long double> upper = Sum(j, m + 1);
      // Re(upper / lower) without the complex quotient's imaginary part.
      const long double across = upper.real() * lower.real() + upper.imag() * lower.imag();
      return static_cast<double>(centre +
                                 across / (static_cast<long double>(m + 1) * std::norm(lower)));
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

 private:
  // D[order] at frequency j.
  std::complex<long double> Sum(std::uint64_t j, unsigned order) const {
    const std::size_t m = coefficients_.size() - 1;
    std::complex<long double> sum = 0.0L;
    for (std::size_t k = 0; 2 * k <= m; ++k) {
      const std::uint64_t u = m - 2 * k;  // 2 (M/2 - k): twice the pair's distance from the centre
      const long double first = coefficients_[k];
      const long double second = coefficients_[m - k];
      if (u == 0) {
        if (order == 0) sum += first;
        continue;
      }
      const Rotation& r = table_[(j * u) % period_];
      const long double weight = std::pow(static_cast<long double>(u) / 2.0L, order);
      // h[k] (-d)^order e^(i a) + h[M-k] d^order e^(-i a), d = u / 2, a = w d
      const long double even = first + second;
      const long double odd = first - second;
      if (order % 2 == 0) {
        sum += weight * std::complex<long double>(even * r.cosine, odd * r.sine);
      } else {
        sum -= weight * std::complex<long double>(odd * r.cosine, even * r.sine);
      }
    }
    return sum;
  }

  // sum |k - M/2|^order |h[k]|: the scale against which D[order] is zero.
  long double Scale(unsigned order) const {
    const long double centre = static_cast<long double>(coefficients_.size() - 1) / 2.0L;
    long double sum = 0.0L;
    for (std::size_t k = 0; k < coefficients_.size(); ++k) {
      const long double distance = std::fabs(static_cast<long double>(k) - centre);
      sum += std::fabs(static_cast<long double>(coefficients_[k])) * std::pow(distance, order);
    }
    return sum;
  }

  std::span<const double> coefficients_;
  std::uint64_t period_;
  std::vector<Rotation> table_;
};

// Unwrapping: a step of more than pi between neighbours is taken to be the
// argument passing -pi or pi, and the turns are counted from there on.
std::vector<double> UnwrapPhase(const std::vector<long double>& wrapped) {
  std::vector<double> phase;
  phase.reserve(wrapped.size());
  long double turns = 0.0L;
  for (std::size_t j = 0; j < wrapped.size(); ++j) {
    if (j > 0) {
      const long double step = wrapped[j] - wrapped[j - 1];
      if (step > kPi) turns -= 1.0L;
      if (step < -kPi) turns += 1.0L;
    }
    phase.push_back(static_cast<double>(wrapped[j] + 2.0L * kPi * turns));
  }
  return phase;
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
  const ResponseEvaluator evaluator(coefficients, points);
  for (std::uint64_t j = 0; j < points; ++j) {
    const std::complex<long double> h = evaluator.At(j);
    result.push_back(MagnitudeToDb(h.real(), h.imag()));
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

ResponseTable ComputeResponseTable(std::span<const double> coefficients, std::size_t points) {
  ResponseTable table;
  table.frequency = ResponseFrequencies(points);
  if (points == 0) return table;
  const ResponseEvaluator evaluator(coefficients, points);
  const CentredEvaluator centred(coefficients, points);
  std::vector<long double> wrapped;
  wrapped.reserve(points);
  table.magnitudeDb.reserve(points);
  table.groupDelaySamples.reserve(points);
  for (std::uint64_t j = 0; j < points; ++j) {
    const std::complex<long double> h = evaluator.At(j);
    table.magnitudeDb.push_back(MagnitudeToDb(h.real(), h.imag()));
    // atan2 of signed zeros gives 0 or +-pi at random; a zero has no angle.
    wrapped.push_back(h == std::complex<long double>() ? 0.0L : std::arg(h));
    table.groupDelaySamples.push_back(centred.GroupDelay(j));
  }
  table.phaseRad = UnwrapPhase(wrapped);
  return table;
}

ResponseCurve ComputeDetailedResponseCurve(std::string name, std::span<const double> coefficients,
                                           std::size_t points) {
  ResponseTable table = ComputeResponseTable(coefficients, points);
  ResponseCurve curve;
  curve.name = std::move(name);
  curve.frequency = std::move(table.frequency);
  curve.magnitudeDb = std::move(table.magnitudeDb);
  curve.phaseRad = std::move(table.phaseRad);
  curve.groupDelaySamples = std::move(table.groupDelaySamples);
  curve.coefficients.assign(coefficients.begin(), coefficients.end());
  return curve;
}

}  // namespace brindlevar
