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
  return ConvolutionMethod::kAuto;
}

std::optional<double> ParseNumber(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

ValueCheck WholeNumberIn(unsigned long long low, unsigned long long high) {
  return [low, high](const std::string& text) -> std::string {
    unsigned long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc() && ptr == end && value >= low && value <= high) return "";
    return Quoted(text) + " is not a number from " + std::to_string(low) + " to " +
           std::to_string(high);
  };
}

std::string PositiveNumber(const std::string& text) {
  const std::optional<double> value = ParseNumber(text);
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

namespace {

// One frequency option in cycles per sample, checked against 0 < f < Nyquist.
double Frequency(const std::string& option, std::string_view text, double rate) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) throw UsageError{option + " " + Quoted(text) + " is not a number"};
  const double nyquist = rate > 0.0 ? rate / 2.0 : 0.5;
  if (!(*value > 0.0 && *value < nyquist)) {
    // A value past 0.5 without a rate is most often a frequency in Hz.
    const bool inHz = rate == 0.0 && *value >= nyquist;
    throw UsageError{option + " " + Quoted(text) +
                     " is out of range: it must lie strictly between 0 and " +
                     FormatForMessage(nyquist) +
                     (rate > 0.0 ? " Hz (half the rate)" : " (cycles per sample; half the rate)") +
                     (inHz ? "; for frequencies in Hz give the sampling rate with --rate HZ" : "")};
  }
  return rate > 0.0 ? *value / rate : *value;
}

}  // namespace

KernelRequest CheckKernel(const KernelWords& words) {
  const KernelTypeInfo* type = FindKernelType(words.type);
  if (type == nullptr) {
    throw UsageError{"kernel type " + Quoted(words.type) +
                     " is not one of lowpass, highpass, bandpass, bandstop"};
  }
  if (words.length == 0) throw UsageError{"--length is required"};
  KernelRequest request;
  request.length = words.length;
  request.shape.type = type->type;
  request.shape.window = words.window;
  if (type->cutoffCount == 1) {
    if (words.cutoff.empty() || !words.band.empty()) {
      throw UsageError{std::string(type->name) + " needs --cutoff F (and no --band)"};
    }
    request.shape.cutoff = Frequency("--cutoff", words.cutoff, words.rate);
    return request;
  }
  if (words.band.empty() || !words.cutoff.empty()) {
    throw UsageError{std::string(type->name) + " needs --band LOW:HIGH (and no --cutoff)"};
  }
  const std::size_t colon = words.band.find(':');
  if (colon == std::string::npos) {
    throw UsageError{"--band " + Quoted(words.band) + " is not LOW:HIGH"};
  }
  const std::string_view band(words.band);
  request.shape.cutoff = Frequency("--band", band.substr(0, colon), words.rate);
  request.shape.upperCutoff = Frequency("--band", band.substr(colon + 1), words.rate);
  if (!(request.shape.cutoff < request.shape.upperCutoff)) {
    throw UsageError{"--band " + Quoted(words.band) + ": LOW must be below HIGH"};
  }
  return request;
}

}  // namespace brindlevar
