// A filter stated as requirements: the band edges, the width of each
// transition band, the stopband's attenuation and the passband's ripple;
// and the design methods that can meet them.
//
// The bands come from a type, its cutoffs and one transition width, or are
// given edge by edge (each transition as wide as its own gap, a pass band
// with a gain of its own). A cutoff is the middle of its transition band,
// as filter-design packages (scipy.signal.firwin) place it: a low-pass at fc
// with transition W passes 0 .. fc - W/2 and stops fc + W/2 .. 0.5.
#ifndef BRINDLEVAR_REQUIREMENTS_FILTER_REQUIREMENTS_H
#define BRINDLEVAR_REQUIREMENTS_FILTER_REQUIREMENTS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/kernel_designer.h"

namespace brindlevar {

enum class DesignMethod {
  kWindow,        // windowed sinc (Kaiser's window when designed from requirements)
  kEquiripple,    // minimax (Parks-McClellan)
  kLeastSquares,  // weighted least squares
};

struct DesignMethodName {
  const char* name;  // as the user types it
  DesignMethod method;
};
inline constexpr DesignMethodName kDesignMethodNames[] = {
    {"window", DesignMethod::kWindow},
    {"equiripple", DesignMethod::kEquiripple},
    {"least-squares", DesignMethod::kLeastSquares},
};
// "window|equiripple|least-squares", or with another separator.
std::string DesignMethodNameList(const char* separator);
// The method named `name`, or nullptr.
const DesignMethodName* FindDesignMethod(std::string_view name);
std::string DesignMethodNameOf(DesignMethod method);

// What a double-precision kernel can reach: its rounding alone lies near
// -300 dB in the stop bands, and moves the pass bands' gain by about 1e-13
// dB. A target beyond either would only be missed after a long search.
inline constexpr double kMaxAttenuationDb = 290.0;
inline constexpr double kMinRippleDb = 1e-12;

struct RequirementBand;

struct FilterRequirements {
  KernelType type = KernelType::kLowPass;
  double cutoff = 0.0;         // cycles per sample; the lower edge of a band type
  double upperCutoff = 0.0;    // band types: the upper edge
  double transition = 0.0;     // width of each transition band, cycles per sample, > 0;
                               // with `bands`: the narrowest gap between two of them
  double attenuationDb = 0.0;  // smallest stopband attenuation, 0 < A <= kMaxAttenuationDb
  // Largest passband deviation |20 log10 |H(f)|| in dB, >= kMinRippleDb. 0: none is
  // required, and the designs aim at an equal error in both bands (the
  // ripple ImpliedRippleDb): a window gives it by itself, and the optimal
  // designs weight both bands alike. Only the attenuation then binds.
  double rippleDb = 0.0;
  // Odd tap counts only (even M), so that the delay M/2 is a whole number
  // of samples and `filter --align` leaves none of it.
  bool wholeSampleDelay = false;
  // Bands given edge by edge, ascending with a gap between each two; empty:
  // the type's bands from its cutoffs and `transition`. The window method
  // takes only a type's pattern of bands, its cutoffs in the gaps' middles.
  std::vector<RequirementBand> bands{};
};

// A band of the requirements: a pass band (gain above 0) or a stop band
// (gain 0).
struct RequirementBand {
  double lower;  // cycles per sample
  double upper;
  double gain;
  // How much more the optimal designs weigh this band's error than the
  // requirements alone would (finite, > 0).
  double weight = 1.0;
  bool pass() const { return gain != 0.0; }
};

// The bands of `type` with its cutoffs and transition width, lowest first.
std::vector<RequirementBand> RequirementBands(KernelType type, double cutoff, double upperCutoff,
                                              double transition);
// The requirements' own bands when given edge by edge, else the type's:
// every design, search and measurement of the requirements takes its bands
// from here.
std::vector<RequirementBand> RequirementBands(const FilterRequirements& requirements);

// The narrowest gap between two neighbouring bands (0 for fewer than two).
double NarrowestTransition(const std::vector<RequirementBand>& bands);

// The type whose pattern of bands `bands` follow (pass then stop: a
// low-pass, and so on), all pass bands of gain 1; empty for any other.
std::optional<KernelType> TypeOfBands(const std::vector<RequirementBand>& bands);

// What is wrong with the requirements, for a one-line message ("" when
// nothing is): an attenuation out of 0..kMaxAttenuationDb, a ripple
// below kMinRippleDb, or what CheckTransition finds.
std::string CheckRequirements(const FilterRequirements& requirements);
// A transition that is not positive, or wider than the room between a
// cutoff and 0 or 0.5 (or between the edges of a band): every band must
// keep some width.
std::string CheckTransition(KernelType type, double cutoff, double upperCutoff, double transition);

// What a kernel without a length is designed for when its requirements are
// not given: an attenuation that puts the stop bands below what most
// recordings hold, and transitions that keep to the room around each cutoff.
inline constexpr double kDefaultAttenuationDb = 80.0;
// A quarter of the widest transition CheckTransition allows: each
// transition band reaches a quarter of the way from its cutoff towards the
// nearest of 0, 0.5 and (band types) the band's middle, so a band twice as
// wide gets transitions twice as wide, whatever the rate.
double DefaultTransition(KernelType type, double cutoff, double upperCutoff);

// The largest deviation from 1 the ripple allows, either way: the smaller
// of 1 - 10^(-R/20) and 10^(R/20) - 1, so a gain within it stays within R dB.
double PassbandDeviation(double rippleDb);
// 10^(-A/20): the largest gain the stop bands allow.
double StopbandDeviation(double attenuationDb);
// The ripple of a passband deviation equal to the attenuation's stopband
// deviation: -20 log10(1 - 10^(-A/20)).
double ImpliedRippleDb(double attenuationDb);
// The ripple asked for, or the implied one: what the optimal designs weight
// the pass bands by.
double EffectiveRippleDb(const FilterRequirements& requirements);
// The ripple a kernel must keep to meet the requirements: the one asked
// for, or infinity.
double RequiredRippleDb(const FilterRequirements& requirements);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_FILTER_REQUIREMENTS_H
