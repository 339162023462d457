/*
 * Turns a filter specification into the frequency bands, deviations and error messages that the
 * design and measurement code work from. Frequencies are in cycles per sample, so each band list
 * ends at 0.5, and a cutoff sits in the middle of its transition. The checks report through their
 * text, where an empty string means accepted. They have to pass before bands are built from
 * cutoffs, because the band builder itself tests nothing. The decibel helpers at the end convert
 * ripple and attenuation to linear deviations and settle what an unset ripple means.
 */
#include "requirements/filter_requirements.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "number_text.h"

namespace brindlevar {
namespace {

// Band edges are sums of a cutoff and half a transition: this absorbs
// their rounding (a few 1e-17 near 0.5) with room to spare.
constexpr double kEdgeRounding = 1e-12;

}  // namespace

std::string DesignMethodNameList(const char* separator) {
  std::string list;
  for (const DesignMethodName& entry : kDesignMethodNames) {
    if (!list.empty()) list += separator;
    list += entry.name;
  }
  return list;
}

const DesignMethodName* FindDesignMethod(std::string_view name) {
  for (const DesignMethodName& entry : kDesignMethodNames) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

std::string DesignMethodNameOf(DesignMethod method) {
  for (const DesignMethodName& entry : kDesignMethodNames) {
    if (entry.method == method) return entry.name;
  }
  return "?";
}

// Each cutoff is moved half a transition both ways, so the gap between neighbouring bands equals
// the transition: a low pass at 0.25 with transition 0.1 passes 0 to 0.2 and stops 0.3 to 0.5.
std::vector<RequirementBand> RequirementBands(KernelType type, double cutoff, double upperCutoff,
                                              double transition) {
  const double half = transition / 2.0;
  switch (type) {
    case KernelType::kLowPass:
      return {{0.0, cutoff - half, 1.0}, {cutoff + half, 0.5, 0.0}};
    case KernelType::kHighPass:
      return {{0.0, cutoff - half, 0.0}, {cutoff + half, 0.5, 1.0}};
    case KernelType::kBandPass:
      return {{0.0, cutoff - half, 0.0},
              {cutoff + half, upperCutoff - half, 1.0},
              {upperCutoff + half, 0.5, 0.0}};
    case KernelType::kBandStop:
      return {{0.0, cutoff - half, 1.0},
              {cutoff + half, upperCutoff - half, 0.0},
              {upperCutoff + half, 0.5, 1.0}};
  }
  return {};
}

std::vector<RequirementBand> RequirementBands(const FilterRequirements& requirements) {
  // Explicit bands win outright: type, cutoffs and transition are then ignored.
  if (!requirements.bands.empty()) return requirements.bands;
  return RequirementBands(requirements.type, requirements.cutoff, requirements.upperCutoff,
                          requirements.transition);
}

// Needs bands in ascending order. The first gap replaces the initial 0, which therefore survives
// only for fewer than two bands.
double NarrowestTransition(const std::vector<RequirementBand>& bands) {
  double narrowest = 0.0;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    const double gap = bands[i].lower - bands[i - 1].upper;
    if (i == 1 || gap < narrowest) narrowest = gap;
  }
  return narrowest;
}

// Spells the bands as a string of p and s and matches it whole, so longer patterns such as "pspsp"
// have no type. A pass band with a gain other than 1 has none either, since the four types imply
// unit gain.
std::optional<KernelType> TypeOfBands(const std::vector<RequirementBand>& bands) {
  std::string pattern;
  for (const RequirementBand& band : bands) {
    if (band.pass() && band.gain != 1.0) return std::nullopt;
    pattern += band.pass() ? 'p' : 's';
  }
  if (pattern == "ps") return KernelType::kLowPass;
  if (pattern == "sp") return KernelType::kHighPass;
  if (pattern == "sps") return KernelType::kBandPass;
  if (pattern == "psp") return KernelType::kBandStop;
  return std::nullopt;
}

std::string CheckRequirements(const FilterRequirements& requirements) {
  const double a = requirements.attenuationDb;
  // Written as a negated range so that NaN, which fails every comparison, is rejected too.
  if (!(a > 0.0 && a <= kMaxAttenuationDb)) {
    return "--attenuation " + Number(a) + " is out of range: it must be above 0 and at most " +
           Number(kMaxAttenuationDb) +
           " dB (a double-precision kernel's rounding lies near -300 dB)";
  }
  const double r = requirements.rippleDb;
  if (!(r >= 0.0)) return "--ripple " + Number(r) + " is not a positive number of dB";
  // Zero gets through both ripple tests because it stands for "no ripple given".
  if (r > 0.0 && r < kMinRippleDb) {
    return "--ripple " + Number(r) + " is below what a double-precision kernel holds: at least " +
           Number(kMinRippleDb) + " dB (its rounding moves the gain by about 1e-13 dB)";
  }
  // Bands given edge by edge were checked as they were read.
  if (!requirements.bands.empty()) return "";
  return CheckTransition(requirements.type, requirements.cutoff, requirements.upperCutoff,
                         requirements.transition);
}

namespace {

// The widest half transition a cutoff has room for.
double TransitionRoom(KernelType type, double cutoff, double upperCutoff) {
  const bool band = type == KernelType::kBandPass || type == KernelType::kBandStop;
  const double high = band ? upperCutoff : cutoff;
  // The edges may cross neither 0, 0.5 nor, with two cutoffs, each other. A band pass from 0.1 to
  // 0.2 has room min(0.1, 0.3, 0.05) = 0.05.
  return std::min({cutoff, 0.5 - high, band ? (high - cutoff) / 2.0 : 0.5});
}

}  // namespace

// Half the room as the full width leaves a margin on both sides: a low pass at 0.1 gets 0.05, with
// edges at 0.075 and 0.125.
double DefaultTransition(KernelType type, double cutoff, double upperCutoff) {
  return TransitionRoom(type, cutoff, upperCutoff) / 2.0;
}

std::string CheckTransition(KernelType type, double cutoff, double upperCutoff, double transition) {
  const double w = transition;
  if (!(w > 0.0)) return "--transition " + Number(w) + " is not a positive width";
  const bool band = type == KernelType::kBandPass || type == KernelType::kBandStop;
  // Half the transition lies on each side of a cutoff.
  const double room = TransitionRoom(type, cutoff, upperCutoff);
  // A band whose width is below the rounding of its edges has none: the
  // same margin both ways, so a cutoff near 0 and one near 0.5 fare alike.
  if (!(w / 2.0 < room - kEdgeRounding)) {
    return "--transition " + Number(w) + " is too wide: it must be below " + Number(2.0 * room) +
           " (twice the gap from a cutoff to 0, to 0.5" +
           (band ? " or to the band's middle)" : ")");
  }
  return "";
}

double PassbandDeviation(double rippleDb) {
  return std::min(1.0 - std::pow(10.0, -rippleDb / 20.0), std::pow(10.0, rippleDb / 20.0) - 1.0);
}

double StopbandDeviation(double attenuationDb) { return std::pow(10.0, -attenuationDb / 20.0); }

// The ripple whose downward deviation equals the stop band's: 60 dB gives 0.001 and so about
// 0.0087 dB.
double ImpliedRippleDb(double attenuationDb) {
  return -20.0 * std::log10(1.0 - StopbandDeviation(attenuationDb));
}

// For designing, which needs a finite pass band weight even when no ripple was asked for.
double EffectiveRippleDb(const FilterRequirements& requirements) {
  return requirements.rippleDb > 0.0 ? requirements.rippleDb
                                     : ImpliedRippleDb(requirements.attenuationDb);
}

// For judging a finished kernel: without a requested ripple the limit is infinite, so the pass
// band cannot fail it.
double RequiredRippleDb(const FilterRequirements& requirements) {
  return requirements.rippleDb > 0.0 ? requirements.rippleDb
                                     : std::numeric_limits<double>::infinity();
}

}  // namespace brindlevar
