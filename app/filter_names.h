// The five filters, by filter index - 1: the names of their kernel files
// ("LowPass.txt"), output files ("LowPassOut.txt"), plot curves and progress.
#ifndef BRINDLEVAR_APP_FILTER_NAMES_H
#define BRINDLEVAR_APP_FILTER_NAMES_H

namespace brindlevar {

inline constexpr int kFilterCount = 5;
inline constexpr const char* kFilterNames[kFilterCount] = {"LowPass", "LowPass2", "HighPass",
                                                           "Notch", "BandPass"};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_FILTER_NAMES_H
