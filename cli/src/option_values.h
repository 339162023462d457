// The values the command line's options accept, checked and converted, with
// the tool's own words for what they do not accept. No CLI11 here: the
// command line wires these checks to its options.
#ifndef BRINDLEVAR_CLI_OPTION_VALUES_H
#define BRINDLEVAR_CLI_OPTION_VALUES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_options.h"
#include "commands/kernel_words.h"
#include "design/window.h"
#include "stream/convolution_method.h"

namespace brindlevar {

// A usage error found after parsing: the one line that main prints before
// its hint.
struct UsageError {
  std::string message;
};

// The convolution methods by the names users type: the option's values, its
// help and its message all come from here.
struct MethodName {
  const char* name;
  ConvolutionMethod method;
};
inline constexpr MethodName kMethodNames[] = {{"direct", ConvolutionMethod::kDirect},
                                              {"fft", ConvolutionMethod::kFft},
                                              {"auto", ConvolutionMethod::kAuto}};
// "direct|fft|auto", or with another separator "direct, fft, auto".
std::string MethodNameList(const char* separator);
// The method named `name` (one of kMethodNames; anything else: auto).
ConvolutionMethod MethodOf(std::string_view name);

// Checks of one option's text: "" when it is accepted, else what is wrong
// with it, without the option's name ("'0' is not a number from 1 to 64").
using ValueCheck = std::function<std::string(const std::string& text)>;
// A whole number from low to high, digits only.
ValueCheck WholeNumberIn(unsigned long long low, unsigned long long high);
std::string PositiveNumber(const std::string& text);
std::string KnownMethod(const std::string& text);
std::string KnownWindow(const std::string& text);

}  // namespace brindlevar

#endif  // BRINDLEVAR_CLI_OPTION_VALUES_H
