/*
 * Checks a tap count and its bands before a design, giving one line of text for the first problem
 * found and an empty string when there is none. The count is checked first, then each band alone
 * and against its predecessor, and last the limit that an even count puts on the final band.
 */
#include "band_check.h"

#include <cmath>
#include <cstdio>

namespace brindlevar {

// %g keeps six significant digits, so 0.1234567 reads 0.123457 in a message.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

namespace {

std::string BandText(const DesignBand& band) {
  return "band " + NumberText(band.lower) + ".." + NumberText(band.upper);
}

std::string CheckBand(const DesignBand& band) {
  // Written so that a NaN edge fails too.
  if (!(band.lower >= 0.0 && band.lower < band.upper && band.upper <= 0.5)) {
    return BandText(band) + ": edges must satisfy 0 <= lower < upper <= 0.5";
  }
  if (!std::isfinite(band.gain)) {
    return BandText(band) + ": gain " + NumberText(band.gain) + " is not finite";
  }
  if (!(std::isfinite(band.weight) && band.weight > 0.0)) {
    return BandText(band) + ": weight " + NumberText(band.weight) + " must be finite and > 0";
  }
  return {};
}

}  // namespace

std::string CheckOptimalDesign(std::size_t count, std::span<const DesignBand> bands) {
  if (count < 3 || count > kMaxOptimalTaps) {
    return "tap count " + std::to_string(count) + " out of range 3.." +
           std::to_string(kMaxOptimalTaps);
  }
  if (bands.empty()) return "no bands given";
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (std::string error = CheckBand(bands[i]); !error.empty()) return error;
    // Strict, so 0..0.2 followed by 0.2..0.5 passes; both bands have passed CheckBand by now, so
    // no edge is NaN.
    if (i > 0 && bands[i].lower < bands[i - 1].upper) {
      return BandText(bands[i - 1]) + " and " + BandText(bands[i]) +
             " overlap or are not in ascending order";
    }
  }
  // Ascending order makes this the one band that can reach 0.5.
  const DesignBand& last = bands.back();
  // Every even-length symmetric kernel has H(0.5) = 0, whatever its taps.
  if (count % 2 == 0 && last.upper == 0.5 && last.gain != 0.0) {
    return "an even tap count (" + std::to_string(count) + ") has a zero at 0.5, so " +
           BandText(last) + " cannot have gain " + NumberText(last.gain);
  }
  return {};
}

}  // namespace brindlevar
