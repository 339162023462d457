// The system's text of a number: what every data file holds.
#ifndef BRINDLEVAR_TEXTIO_NUMBER_FORMAT_H
#define BRINDLEVAR_TEXTIO_NUMBER_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace brindlevar {

// Longest text FormatDouble or FormatDoubleDigits can produce
// ("-1.2345678901234567e-308" is 24 at 17 digits; room to spare).
inline constexpr std::size_t kMaxDoubleTextLength = 32;
// Most significant digits FormatDoubleDigits writes: 17 read back to the
// same double.
inline constexpr int kMaxSignificantDigits = 17;

// Writes value as printf's %.6g would (correctly rounded, ties to even),
// except that the exponent has at least three digits ("1e+006", "-1.5e-017").
// NaN of either sign is "nan"; infinities are "inf" and "-inf"; negative zero
// is "-0". Returns the number of characters written; no terminator. out must
// have room for kMaxDoubleTextLength characters: bytes after the returned
// length may be overwritten.
std::size_t FormatDouble(double value, char* out);

// The same notation with `digits` significant digits (1 to
// kMaxSignificantDigits; 6 gives FormatDouble's text).
std::size_t FormatDoubleDigits(double value, int digits, char* out);

// Decimal digits, "-" before a negative value. Returns the length.
std::size_t FormatUnsigned(std::uint32_t value, char* out);
std::size_t FormatInt(std::int32_t value, char* out);

namespace detail {
// The exact conversion FormatDouble falls back on when its fast scaling
// cannot decide the rounding; exposed so that tests can hold both paths
// against the C library.
std::size_t FormatDoubleByToChars(double value, char* out);
}  // namespace detail

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_NUMBER_FORMAT_H
