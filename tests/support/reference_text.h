// What the C library says about number text, and readable names of read
// outcomes: the yardsticks the textio tests and the fuzz targets share.
#ifndef BRINDLEVAR_TESTS_SUPPORT_REFERENCE_TEXT_H
#define BRINDLEVAR_TESTS_SUPPORT_REFERENCE_TEXT_H

#include <cmath>
#include <cstdio>
#include <string>

#include "textio/text_value_reader.h"

namespace brindlevar::testing {

// printf's %g with `digits` significant digits, the exponent widened to at
// least three digits, and any NaN spelled "nan": the text the writer must
// produce at that precision.
inline std::string WidenedPrintfG(double value, int digits) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  std::string s = text;
  const std::size_t mark = s.find('e');
  if (mark == std::string::npos) return s;
  std::string exponent = s.substr(mark + 2);
  while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
  return s.substr(0, mark + 2) + exponent;
}

// Six digits: what the tool writes unless asked for another precision.
inline std::string WidenedPrintfG6(double value) { return WidenedPrintfG(value, 6); }

inline const char* ReadStatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::kOk:
      return "kOk";
    case ReadStatus::kBlocked:
      return "kBlocked";
    case ReadStatus::kEndOfInput:
      return "kEndOfInput";
    case ReadStatus::kEmptyLine:
      return "kEmptyLine";
    case ReadStatus::kNotANumber:
      return "kNotANumber";
    case ReadStatus::kOutOfRange:
      return "kOutOfRange";
    case ReadStatus::kNegative:
      return "kNegative";
    case ReadStatus::kNotAFlag:
      return "kNotAFlag";
    case ReadStatus::kNotAnInteger:
      return "kNotAnInteger";
    case ReadStatus::kTrailingText:
      return "kTrailingText";
    case ReadStatus::kDecimalComma:
      return "kDecimalComma";
    case ReadStatus::kBinaryData:
      return "kBinaryData";
  }
  return "?";
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_REFERENCE_TEXT_H
