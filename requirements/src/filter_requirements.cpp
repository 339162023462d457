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
  return RequirementBands(requirements.type, requirements.cutoff, requirements.upperCutoff,
                          requirements.transition);
}

std::string CheckRequirements(const FilterRequirements& requirements) {
  const double a = requirements.attenuationDb;
  if (!(a > 0.0 && a <= kMaxAttenuationDb)) {
    return "--attenuation " + Number(a) + " is out of range: it must be above 0 and at most " +
           Number(kMaxAttenuationDb) +
           " dB (a double-precision kernel's rounding lies near -300 dB)";
  }
  const double r = requirements.rippleDb;
  if (!(r >= 0.0)) return "--ripple " + Number(r) + " is not a positive number of dB";
  if (r > 0.0 && r < kMinRippleDb) {
    return "--ripple " + Number(r) + " is below what a double-precision kernel holds: at least " +
           Number(kMinRippleDb) + " dB (its rounding moves the gain by about 1e-13 dB)";
  }
  return CheckTransition(requirements.type, requirements.cutoff, requirements.upperCutoff,
                         requirements.transition);
}

std::string CheckTransition(KernelType type, double cutoff, double upperCutoff, double transition) {
  const double w = transition;
  if (!(w > 0.0)) return "--transition " + Number(w) + " is not a positive width";
  const bool band = type == KernelType::kBandPass || type == KernelType::kBandStop;
  const double high = band ? upperCutoff : cutoff;
  // Half the transition lies on each side of a cutoff.
  const double room = std::min({cutoff, 0.5 - high, band ? (high - cutoff) / 2.0 : 0.5});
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

double ImpliedRippleDb(double attenuationDb) {
  return -20.0 * std::log10(1.0 - StopbandDeviation(attenuationDb));
}

double EffectiveRippleDb(const FilterRequirements& requirements) {
  return requirements.rippleDb > 0.0 ? requirements.rippleDb
                                     : ImpliedRippleDb(requirements.attenuationDb);
}

double RequiredRippleDb(const FilterRequirements& requirements) {
  return requirements.rippleDb > 0.0 ? requirements.rippleDb
                                     : std::numeric_limits<double>::infinity();
}

}  // namespace brindlevar
