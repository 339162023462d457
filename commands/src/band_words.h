// Bands given edge by edge (--pass and --stop): read, put in order and
// checked, and the kernel they describe; part of CheckKernel.
#ifndef BRINDLEVAR_COMMANDS_BAND_WORDS_H
#define BRINDLEVAR_COMMANDS_BAND_WORDS_H

#include <string_view>

#include "commands/kernel_words.h"

namespace brindlevar {

// Whether a band's text holds a frequency with a unit.
bool BandNeedsRate(std::string_view text);

// The bands of --pass and --stop into request.bands, lowest first, with a
// gap between each two, and what follows from them: the type (the one the
// bands' pattern makes, or multiband for the optimal designs only), the
// cutoffs in the middle of the gaps and the narrowest gap as the
// transition. A failure is a usage failure naming the option and its text.
Outcome CheckBandWords(const KernelWords& words, const RateSource& rate, KernelRequest& request);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_BAND_WORDS_H
