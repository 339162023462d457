// Numbers in the library's messages and report, as the data files write
// them (%g with a three-digit exponent).
#ifndef BRINDLEVAR_REQUIREMENTS_NUMBER_TEXT_H
#define BRINDLEVAR_REQUIREMENTS_NUMBER_TEXT_H

#include <string>

#include "textio/number_format.h"

namespace brindlevar {

inline std::string Number(double value, int digits = 6) {
  char text[kMaxDoubleTextLength];
  return std::string(text, FormatDoubleDigits(value, digits, text));
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_NUMBER_TEXT_H
