/*
 * Measures a kernel's frequency response and writes the results as report lines. Both report
 * functions compute one dense grid with DenseMagnitude and hand it, with the taps, to the helpers:
 * the grid finds roughly where something happens, and the taps give exact values between its
 * points. DesignReportText must settle the transition width first, because the bands, and so every
 * figure measured on them, follow from it. Frequencies stay in cycles per sample throughout and
 * become Hz only when they are written. Nothing is kept between calls.
 */
#include "requirements/design_report.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

#include "number_text.h"

namespace brindlevar {
namespace {

// Iterations that narrow a crossing between two grid points well below
// the six digits the report shows.
constexpr int kCrossingRefinements = 40;

struct EdgeSide {
  double cutoff;
  int towardsStop;  // +1: the stop band lies above the cutoff, -1: below
};

// A band type has one edge at each cutoff, facing opposite ways: a band-pass falls off downwards
// from its lower cutoff and upwards from its upper one, a band-stop the reverse.
std::vector<EdgeSide> EdgeSides(const ReportSubject& subject) {
  switch (subject.type) {
    case KernelType::kLowPass:
      return {{subject.cutoff, +1}};
    case KernelType::kHighPass:
      return {{subject.cutoff, -1}};
    case KernelType::kBandPass:
      return {{subject.cutoff, -1}, {subject.upperCutoff, +1}};
    case KernelType::kBandStop:
      return {{subject.cutoff, +1}, {subject.upperCutoff, -1}};
  }
  // A type outside the four cases has no edges, and MeasuredTransition then yields 0.
  return {};
}

}  // namespace

std::vector<double> LevelCrossings(const DenseResponse& response, std::span<const double> taps,
                                   double levelDb) {
  // The level is absolute, not relative to the kernel's own peak: -6 dB is |H| = 0.501 whatever
  // the passband gain.
  const double level = std::pow(10.0, levelDb / 20.0);
  const std::vector<double>& m = response.magnitude;
  std::vector<double> crossings;
  // Writing the bound as j + 1 < size keeps an empty grid from wrapping around, as size - 1 would.
  for (std::size_t j = 0; j + 1 < m.size(); ++j) {
    const bool above = m[j] >= level;
    // Only a change of side between neighbouring points counts, and a value equal to the level is
    // on the upper side.
    if (above == (m[j + 1] >= level)) continue;
    double low = static_cast<double>(j) * response.step;
    double high = low + response.step;
    // Bisection on the exact response: low stays on the side of point j and high on the side of
    // point j + 1, whether the response rises or falls, so the crossing remains between them.
    for (int i = 0; i < kCrossingRefinements; ++i) {
      const double middle = (low + high) / 2.0;
      ((MagnitudeAt(taps, middle) >= level) == above ? low : high) = middle;
    }
    crossings.push_back((low + high) / 2.0);
  }
  return crossings;
}

// Symmetric taps get their delay from the length alone, so `frequency` matters only for the
// others. Antisymmetric taps fail the symmetry test and are measured at `frequency` too.
GroupDelay KernelGroupDelay(std::span<const double> taps, double frequency) {
  GroupDelay delay;
  const std::size_t n = taps.size();
  double largest = 0.0;
  for (const double tap : taps) largest = std::max(largest, std::abs(tap));
  delay.linearPhase = true;
  for (std::size_t i = 0; i < n / 2; ++i) {
    // The tolerance scales with the largest tap, so a kernel's overall gain does not affect the
    // verdict. The middle tap of an odd count has no partner and is not compared.
    if (std::abs(taps[i] - taps[n - 1 - i]) > 1e-5 * largest) delay.linearPhase = false;
  }
  if (delay.linearPhase) {
    // Five symmetric taps give (5 - 1) / 2 = 2 samples, four give 1.5.
    delay.samples = static_cast<double>(n - 1) / 2.0;
    return delay;
  }
  // The derivative of the phase: Re(sum k h[k] z^-k / sum h[k] z^-k).
  std::complex<double> response = 0.0;
  std::complex<double> weighted = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double kd = static_cast<double>(k);
    const std::complex<double> term =
        taps[k] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * kd);
    response += term;
    weighted += kd * term;
  }
  // Each tap's index is weighted by its share of the response. Taps 1 and 0.5 at frequency 0 give
  // a response of 1.5 and a weighted sum of 0.5, a delay of 1/3 sample.
  delay.samples = (weighted / response).real();
  delay.at = frequency;
  return delay;
}

// Walks down the grid from each cutoff into its stop band to the first point where the magnitude
// no longer falls. The widest such distance serves all edges, since the bands are built from one
// transition width.
double MeasuredTransition(const DenseResponse& response, const ReportSubject& subject) {
  const std::vector<double>& m = response.magnitude;
  double half = 0.0;
  double room = 0.5;
  for (const EdgeSide& edge : EdgeSides(subject)) {
    // The index is signed because a walk towards frequency 0 tests j - 1, which is -1 at the first
    // grid point.
    auto j = static_cast<std::ptrdiff_t>(std::lround(edge.cutoff / response.step));
    const auto last = static_cast<std::ptrdiff_t>(m.size()) - 1;
    while (j + edge.towardsStop >= 0 && j + edge.towardsStop <= last &&
           m[static_cast<std::size_t>(j + edge.towardsStop)] < m[static_cast<std::size_t>(j)]) {
      j += edge.towardsStop;
    }
    // Only half of the transition lies on the stop side of its cutoff, hence the doubling at the
    // end: a cutoff of 0.1 with its null at 0.13 gives 0.06.
    half = std::max(half, std::abs(static_cast<double>(j) * response.step - edge.cutoff));
    // With a cutoff of 0.02 and a null at 0.05 the doubled distance would be 0.06, and the pass
    // band would end below 0. Limited to 0.02, it still runs from 0 to 0.01.
    room = std::min({room, edge.cutoff, 0.5 - edge.cutoff});
  }
  if (subject.type == KernelType::kBandPass || subject.type == KernelType::kBandStop) {
    // Each cutoff gives up half a transition to the band between them, so this limit leaves that
    // band at least half its width.
    room = std::min(room, (subject.upperCutoff - subject.cutoff) / 2.0);
  }
  // Every band keeps some width, however wide the main lobe.
  return std::min(2.0 * half, room);
}

// An "at most" figure (direction +1) never below the value measured, an
// "at least" figure (-1) never above it, so that the bound printed holds.
std::string Bound(double value, int direction) {
  const std::string text = Number(value);
  // The comparison uses the number the reader will see, parsed back from the text, since rounding
  // to six digits may have moved it either way.
  const double shown = std::strtod(text.c_str(), nullptr);
  // Infinity and NaN are returned as written, and an exact 0 also leaves here, before the
  // logarithm below could be taken of it.
  if (!std::isfinite(value) || direction * (shown - value) >= 0.0) return text;
  // One unit of the sixth significant digit. An "at most" value of 80.12344 shows as 80.1234, too
  // low; the unit is 10^(1 - 5) = 0.0001, and 80.1235 is printed.
  const double unit = std::pow(10.0, std::floor(std::log10(std::abs(shown))) - 5.0);
  return Number(shown + direction * unit);
}
std::string AtMost(double value) { return Bound(value, +1) + " dB at most"; }
std::string AtLeast(double value) { return Bound(value, -1) + " dB at least"; }

namespace {

std::string Frequency(double f, double rate) {
  return rate > 0.0 ? Number(f * rate) + " Hz" : Number(f);
}

std::string FrequencyList(const std::vector<double>& list, double rate) {
  // A kernel whose response stays on one side of the level has no crossing.
  if (list.empty()) return "nowhere";
  std::string text;
  for (const double f : list) text += (text.empty() ? "" : ", ") + Frequency(f, rate);
  return text;
}

std::string BandList(const std::vector<RequirementBand>& bands, double rate) {
  std::string text;
  for (const RequirementBand& band : bands) {
    text += (text.empty() ? "" : ", ") + std::string(band.pass() ? "pass " : "stop ") +
            Frequency(band.lower, rate) + " to " + Frequency(band.upper, rate);
  }
  // Without a rate, Frequency writes bare numbers, so the unit is named once after the whole list.
  return text + (rate > 0.0 ? "" : " (cycles per sample)");
}

std::string GroupDelayText(const GroupDelay& delay, double rate) {
  std::string text = "group delay: " + Number(delay.samples) + " samples";
  if (rate > 0.0) text += " (" + Number(delay.samples / rate) + " s)";
  if (!delay.linearPhase) text += " at " + Frequency(delay.at, rate) + " (not linear phase)";
  return text;
}

// What was asked, and which requirement the next shorter kernel failed.
std::string RequirementsText(const ReportSubject& subject) {
  // Both pointers must be set, which DesignReportText checks before calling. The text says "met"
  // without testing it, so the search must have succeeded.
  const FilterRequirements& asked = *subject.requirements;
  // Infinite when no ripple was asked for, so the comparison with the shorter kernel's deviation
  // below cannot then blame the ripple.
  const double ripple = RequiredRippleDb(asked);
  const char* byDefault = " (default)";
  std::string text = std::string("requirements: ") +
                     (subject.bands.empty() ? "transition " : "narrowest transition ") +
                     Frequency(asked.transition, subject.rate) +
                     (subject.defaultTransition ? byDefault : "") + ", attenuation " +
                     Number(asked.attenuationDb) + " dB" +
                     (subject.defaultAttenuation ? byDefault : "") +
                     (asked.rippleDb > 0.0 ? ", ripple " + Number(ripple) + " dB" : "") + ": met";
  const RequirementDesign& search = *subject.search;
  if (!search.hasShorter) return text + " by the shortest kernel the type allows";
  const KernelMeasurement& shorter = search.shorter;
  std::string bound;
  if (shorter.stopbandAttenuationDb < asked.attenuationDb) {
    bound = "the attenuation (M = " + std::to_string(search.shorterLength) + " reaches " +
            Number(shorter.stopbandAttenuationDb) + " dB)";
  }
  // The shorter kernel may fail both requirements, and then both are named, joined by "and".
  if (shorter.passbandDeviationDb > ripple) {
    bound += std::string(bound.empty() ? "" : " and ") +
             "the ripple (M = " + std::to_string(search.shorterLength) + " deviates " +
             Number(shorter.passbandDeviationDb) + " dB)";
  }
  return text + "; the length is bound by " + bound;
}

// Each band given edge by edge as it was typed, with its edges and what
// the kernel achieves in it alone.
std::string EachBandText(const DenseResponse& response, std::span<const double> taps,
                         const ReportSubject& subject) {
  std::string text;
  for (std::size_t i = 0; i < subject.bands.size(); ++i) {
    const RequirementBand& band = subject.bands[i];
    // A span of this one band keeps the others out of the figures; only the figure for the band's
    // own kind, pass or stop, is then printed.
    const KernelMeasurement measured = MeasureKernel(response, taps, {&band, 1});
    text += "  " + (i < subject.bandWords.size() ? subject.bandWords[i] : "") + " (" +
            Frequency(band.lower, subject.rate) + " to " + Frequency(band.upper, subject.rate) +
            "): ";
    if (band.pass()) {
      text += "deviation " + AtMost(measured.passbandDeviationDb) +
              (band.gain != 1.0 ? " from a gain of " + Number(band.gain) : "");
    } else {
      text += "attenuation " + AtLeast(measured.stopbandAttenuationDb);
    }
    text += "\n";
  }
  return text;
}

}  // namespace

std::string DesignReportText(std::span<const double> taps, const ReportSubject& subject) {
  const DenseResponse response = DenseMagnitude(taps);
  const double transition =
      subject.transition > 0.0 ? subject.transition : MeasuredTransition(response, subject);
  // Filled by position, so the order of the first four members of FilterRequirements matters here.
  FilterRequirements measuredOn{subject.type, subject.cutoff, subject.upperCutoff, transition};
  // Bands given edge by edge take precedence in RequirementBands; when there are none, it builds
  // the type's bands from the cutoffs and the transition.
  measuredOn.bands = subject.bands;
  const std::vector<RequirementBand> bands = RequirementBands(measuredOn);
  const KernelMeasurement measured = MeasureKernel(response, taps, bands);
  const double rate = subject.rate;
  // The bands must include a pass band, because the middle of the first one is where a delay that
  // varies with frequency is measured.
  const std::vector<RequirementBand>::const_iterator pass =
      std::find_if(bands.begin(), bands.end(), [](const RequirementBand& b) { return b.pass(); });
  std::string text = "taps: " + std::to_string(taps.size()) +
                     " (M = " + std::to_string(taps.size() - 1) + "), method: " + subject.method +
                     "\n";
  text += "band edges: " + BandList(bands, rate) +
          (subject.transition > 0.0 ? "" : ", the stop bands from the first nulls") +
          (subject.bands.empty() ? "" : "; each band as given:") + "\n";
  // Adds nothing when no bands were given edge by edge.
  text += EachBandText(response, taps, subject);
  text += "passband deviation: " + AtMost(measured.passbandDeviationDb) + "\n";
  text += "stopband attenuation: " + AtLeast(measured.stopbandAttenuationDb) + "\n";
  text += "-3 dB at " + FrequencyList(LevelCrossings(response, taps, -3.0), rate) + "; -6 dB at " +
          FrequencyList(LevelCrossings(response, taps, -6.0), rate) + "\n";
  text += GroupDelayText(KernelGroupDelay(taps, (pass->lower + pass->upper) / 2.0), rate) + "\n";
  if (subject.requirements != nullptr && subject.search != nullptr) {
    text += RequirementsText(subject) + "\n";
  }
  return text;
}

std::string KernelFileReportText(std::span<const double> taps, const std::string& source,
                                 double rate) {
  const DenseResponse response = DenseMagnitude(taps);
  // With no bands to go by, the delay of a kernel that is not linear phase
  // is taken where it passes most: the grid's largest magnitude.
  const auto peak = std::max_element(response.magnitude.begin(), response.magnitude.end());
  // Grid index times step gives the frequency; of several equal peaks, the lowest is taken.
  const double at = static_cast<double>(peak - response.magnitude.begin()) * response.step;
  std::string text = "taps: " + std::to_string(taps.size()) +
                     " (M = " + std::to_string(taps.size() - 1) + "), read from " + source + "\n";
  text += "-3 dB at " + FrequencyList(LevelCrossings(response, taps, -3.0), rate) + "; -6 dB at " +
          FrequencyList(LevelCrossings(response, taps, -6.0), rate) + "\n";
  text += GroupDelayText(KernelGroupDelay(taps, at), rate) + "\n";
  return text;
}

}  // namespace brindlevar
