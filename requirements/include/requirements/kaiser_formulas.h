// Kaiser's empirical design formulas (J. F. Kaiser, 1974; the ones
// scipy.signal.kaiser_beta and kaiserord use): the window's beta for an
// attenuation, and the kernel length M that a transition width needs, for a
// Kaiser window design and for an equiripple one. The lengths are
// estimates: the shortest kernel that meets the requirements lies a few
// percent either side.
#ifndef BRINDLEVAR_REQUIREMENTS_KAISER_FORMULAS_H
#define BRINDLEVAR_REQUIREMENTS_KAISER_FORMULAS_H

#include <cstdint>
#include <span>

#include "requirements/filter_requirements.h"

namespace brindlevar {

// beta for a stopband attenuation of A dB: 0.1102 (A - 8.7) above 50 dB,
// 0.5842 (A - 21)^0.4 + 0.07886 (A - 21) from 21 to 50 dB, 0 below.
double KaiserBeta(double attenuationDb);

// M for a Kaiser window design (M + 1 taps): (A - 7.95) / (2.285 * 2π W)
// rounded up, W the transition width in cycles per sample (> 0). Below
// 21 dB, where beta is 0, Kaiser gives 0.9222 / W instead.
std::uint64_t KaiserLengthEstimate(double attenuationDb, double transition);

// M for an equiripple design with passband and stopband deviations dp, ds:
// (-20 log10(sqrt(dp ds)) - 13) / (14.6 W), rounded up, at least 2.
std::uint64_t EquirippleLengthEstimate(double passbandDeviation, double stopbandDeviation,
                                       double transition);

// The attenuation Kaiser's formulas are given for requirements: a window
// design errs about equally in both bands, so the tighter of the stopband's
// deviation and the passband's (when a ripple is asked for) decides.
double KaiserAttenuationDb(const FilterRequirements& requirements);

// The narrowest transition between neighbouring bands (lowest first), the
// one that sets the length; infinity for a single band.
double NarrowestTransition(std::span<const RequirementBand> bands);

// M by Kaiser's formulas for `method`'s design of the requirements, from
// their bands' narrowest transition: KaiserLengthEstimate of
// KaiserAttenuationDb for the window, EquirippleLengthEstimate of both
// deviations for the others.
std::uint64_t RequirementLengthEstimate(const FilterRequirements& requirements,
                                        DesignMethod method);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_KAISER_FORMULAS_H
