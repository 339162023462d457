// The text helpers (ParseDouble, ParseUnsigned, ParseInt) and FormatDouble.
//
// Input layout: the first 8 bytes (when there are 8) are the bits of a
// double to format; all bytes from byte 8 on are a text to parse. The value
// the text converts to is formatted as well, so that mutations of decimal
// text reach the rounding boundaries of the formatter.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "text_model.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"

namespace brindlevar::fuzz {
namespace {

constexpr std::uint64_t kDoubleSentinel = 0x7ff4deadbeef0002;
constexpr std::uint32_t kUnsignedSentinel = 0xa5a5a5a5;
constexpr std::int32_t kIntSentinel = -0x5a5a5a5a;

std::string Hex(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void CheckFormat(double value) {
  // Exactly the documented room, on the heap, so that a store past it is
  // caught by AddressSanitizer.
  const auto out = std::make_unique<char[]>(kMaxDoubleTextLength);
  const std::size_t length = FormatDouble(value, out.get());
  Check(length <= kMaxDoubleTextLength, "FormatDouble text too long");
  const std::string text(out.get(), length);
  const std::string expected = testing::WidenedPrintfG6(value);
  Check(text == expected, "FormatDouble differs from %.6g",
        Hex(value) + ": " + text + " vs " + expected);

  const auto exact = std::make_unique<char[]>(kMaxDoubleTextLength);
  const std::size_t exactLength = detail::FormatDoubleByToChars(value, exact.get());
  Check(std::string(exact.get(), exactLength) == expected, "exact formatter differs from %.6g",
        Hex(value));

  // The text read back is the C library's conversion of the same text.
  double parsed = std::bit_cast<double>(kDoubleSentinel);
  const ReadStatus status = TextValueReader::ParseDoubleStatus(text, parsed);
  if (std::isfinite(value)) {
    Check(status == ReadStatus::kOk, "formatted text does not parse", text);
    const double strtodValue = std::strtod(text.c_str(), nullptr);
    Check(std::bit_cast<std::uint64_t>(parsed) == std::bit_cast<std::uint64_t>(strtodValue),
          "round trip differs from strtod", text);
  } else {
    // "inf", "-inf" and "nan" are not numbers to the reader.
    Check(status == ReadStatus::kNotANumber && std::bit_cast<std::uint64_t>(parsed) == 0,
          "non-finite text read as a number", text);
  }
}

// ParseUnsigned or ParseInt, by the target's type, against the model.
template <typename Target>
void CheckIntegerParser(std::string_view text) {
  constexpr bool kSigned = std::is_signed_v<Target>;
  constexpr Target kSentinel = kSigned ? Target(kIntSentinel) : Target(kUnsignedSentinel);
  Target target = kSentinel;
  ReadStatus status;
  if constexpr (kSigned) {
    status = TextValueReader::ParseIntStatus(text, target);
  } else {
    status = TextValueReader::ParseUnsignedStatus(text, target);
  }
  const ModelParse model = ParseIntegerText(text, kSigned);
  Check(status == model.status,
        kSigned ? "ParseInt status differs" : "ParseUnsigned status differs",
        std::string(ReadStatusName(status)) + " vs " + ReadStatusName(model.status));
  Check(std::int64_t{target} == model.value.value_or(kSentinel),
        kSigned ? "ParseInt differs" : "ParseUnsigned differs", std::to_string(target));
}

void CheckParsers(std::string_view text) {
  double parsed = std::bit_cast<double>(kDoubleSentinel);
  const ReadStatus status = TextValueReader::ParseDoubleStatus(text, parsed);
  bool touched = false;
  const ModelDouble model = ParseDoubleText(text, touched);
  Check(status == model.status, "ParseDouble status differs from the model",
        std::string(ReadStatusName(status)) + " vs " + ReadStatusName(model.status));
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(parsed);
  if (touched) {
    Check(bits == std::bit_cast<std::uint64_t>(model.value), "ParseDouble differs from strtod",
          Hex(parsed) + " vs " + Hex(model.value));
    if (status == ReadStatus::kOk) CheckFormat(parsed);
  } else {
    Check(bits == kDoubleSentinel, "ParseDouble wrote its target for a blank text");
  }

  CheckIntegerParser<std::uint32_t>(text);
  CheckIntegerParser<std::int32_t>(text);
}

}  // namespace
}  // namespace brindlevar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlevar::fuzz;
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    CheckFormat(std::bit_cast<double>(bits));
  }
  // The text is copied to the heap at its exact size: a helper that reads
  // past the end of its view is caught.
  const std::size_t textSize = size > 8 ? size - 8 : 0;
  const auto text = std::make_unique<char[]>(textSize);
  if (textSize > 0) std::memcpy(text.get(), data + 8, textSize);
  CheckParsers(std::string_view(text.get(), textSize));
  return 0;
}
