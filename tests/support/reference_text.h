// What the C library says about number text, and readable names of read
// outcomes: the yardsticks the textio tests and the fuzz targets share.
#ifndef BRINDLEVAR_TESTS_SUPPORT_REFERENCE_TEXT_H
#define BRINDLEVAR_TESTS_SUPPORT_REFERENCE_TEXT_H

#include <cmath>
#include <cstdio>
#include <string>

#include "textio/text_value_reader.h"

namespace brindlevar::testing {

// printf's %.6g with the exponent widened to at least three digits, and any
// NaN spelled "nan": the text the writer must produce.
inline std::string WidenedPrintfG6(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::string s = text;
  const std::size_t mark = s.find('e');
  if (mark == std::string::npos) return s;
  std::string digits = s.substr(mark + 2);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return s.substr(0, mark + 2) + digits;
}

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
