// The design words of a kernel (method, precision, length or requirements)
// and the combinations they may take; part of CheckKernel.
#ifndef BRINDLEVAR_COMMANDS_DESIGN_WORDS_H
#define BRINDLEVAR_COMMANDS_DESIGN_WORDS_H

#include "commands/kernel_words.h"

namespace brindlevar {

// Before the frequencies: whether the words give a length or requirements,
// and the options that go with the method. A failure is a usage failure.
Outcome CheckDesignWords(const KernelWords& words);

// After the cutoffs are in `request`: the method, precision, length,
// transition (in cycles per sample) and the requirements, checked.
Outcome CheckDesignRequest(const KernelWords& words, const RateSource& rate,
                           KernelRequest& request);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_DESIGN_WORDS_H
