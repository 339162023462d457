/*
 * Checks option text against number ranges, the method table or the window parser, and words the
 * refusal around the quoted text. The checks keep no value, so conversion is a separate step, as
 * MethodOf is after KnownMethod.
 */
#include "option_values.h"

#include <charconv>
#include <cmath>

#include "report/message_text.h"

namespace brindlevar {

std::string MethodNameList(const char* separator) {
  std::string list;
  for (const MethodName& entry : kMethodNames) {
    if (!list.empty()) list += separator;
    list += entry.name;
  }
  return list;
}

ConvolutionMethod MethodOf(std::string_view name) {
  for (const MethodName& entry : kMethodNames) {
    if (name == entry.name) return entry.method;
  }
  // An unknown name gives no error here, so KnownMethod has to refuse it beforehand.
  return ConvolutionMethod::kAuto;
}

ValueCheck WholeNumberIn(unsigned long long low, unsigned long long high) {
  return [low, high](const std::string& text) -> std::string {
    unsigned long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12x" stops before end, while "-1", "" and a number too large for the type set ec, so all
    // are refused.
    if (ec == std::errc() && ptr == end && value >= low && value <= high) return "";
    return Quoted(text) + " is not a number from " + std::to_string(low) + " to " +
           std::to_string(high);
  };
}

std::string PositiveNumber(const std::string& text) {
  const std::optional<double> value = ParseNumber(text);
  // An unparsable text and zero get the same message.
  return value && *value > 0.0 ? "" : Quoted(text) + " is not a positive number";
}

std::string KnownMethod(const std::string& text) {
  for (const MethodName& entry : kMethodNames) {
    if (text == entry.name) return "";
  }
  return Quoted(text) + " is not one of " + MethodNameList(", ");
}

std::string KnownWindow(const std::string& text) {
  const WindowParseResult parsed = ParseWindow(text);
  return parsed.ok() ? "" : Quoted(text) + ": " + parsed.error;
}

}  // namespace brindlevar
