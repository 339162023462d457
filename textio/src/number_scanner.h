// The one grammar of number text, for every read and every parse, in the
// stages fast_float has: scan the token once for its extent and its kind
// (sign, digits, point, exponent), judge that kind and what follows the
// number, then convert what was scanned.
// The scan resumes where it stopped when a number goes on in the reader's
// next block, so the reader hands it pieces and nothing here ever sees a
// file. Private to textio: text_value_reader.cpp holds the buffering and
// the reader itself.
#ifndef BRINDLEVAR_TEXTIO_NUMBER_SCANNER_H
#define BRINDLEVAR_TEXTIO_NUMBER_SCANNER_H

#include <cstdint>
#include <string_view>

#include "textio/text_value_reader.h"

namespace brindlevar::number_text {

// Exactly the six C white-space characters; bytes above 127 never count,
// whatever the locale says. Takes a char or -1 (no character).
inline bool IsSpace(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }

inline bool IsDigit(int c) { return static_cast<unsigned>(c - '0') < 10; }

struct DoubleResult {
  ReadStatus status;
  double value;
};

// An optional sign, digits with at most one '.', then, once a digit has
// been seen, an optional exponent ('e' or 'E', an optional sign, digits).
// What the scanner keeps is bounded whatever the length: the first
// kKeptDigits significant digits, whether a nonzero digit was dropped after
// them, and the decimal scale. That is enough to convert exactly: once the
// kept digits outnumber the longest halfway point between two doubles (767
// digits), a dropped nonzero digit only has to place the value strictly
// above the kept text.
class NumberScanner {
 public:
  // Stage 1, the scan. Returns the first character in [p, end) that does
  // not continue the number; call again with the next piece of text while
  // it returns `end` and the text goes on.
  const char* Scan(const char* p, const char* end);
  // The same for a text held whole in memory: the number cannot go on past
  // `end`.
  const char* ScanText(const char* p, const char* end);

  // Stage 2, the kind of what was scanned. kNotANumber without a digit, or
  // (for a double) with an exponent mark left without digits; kNotAnInteger
  // for an integer target given a point or an exponent mark; otherwise kOk.
  ReadStatus Form(bool integer) const {
    if (!anyDigit_) return ReadStatus::kNotANumber;
    if (integer) return phase_ == Phase::kInteger ? ReadStatus::kOk : ReadStatus::kNotAnInteger;
    const bool complete = phase_ != Phase::kExponentMark && phase_ != Phase::kExponentSign;
    return complete ? ReadStatus::kOk : ReadStatus::kNotANumber;
  }

  // The one comma rule. A plain integer (sign and digits) followed by a
  // comma and a digit is digit grouping ("1,000") or a decimal comma
  // ("4,5"), never a number that ends at the comma: reading it as 1 (or 4)
  // would give a silent wrong number. A comma followed by anything else
  // ("3,", "1, 2") is just what follows the number.
  //   c       the character the scan stopped at, -1 for none;
  //   next()  the character after it, -1 for none. Asked for only when c is
  //           a comma after a plain integer: the reader then has to step
  //           over the comma, perhaps into its next block, to see it.
  template <typename Next>
  bool CommaStartsDigits(int c, Next next) const {
    return c == ',' && PlainInteger() && IsDigit(next());
  }

  // Stage 3, the conversion of a number of kOk form. A double: `text` is
  // the number whole in memory, for std::from_chars, or null when it came
  // in pieces, and the kept digits stand in for it. (A number that ends
  // within the first piece it is scanned from keeps no digits: only its
  // text stands for it.)
  DoubleResult ToDouble(const char* text, const char* end) const;
  // Into a 32-bit target: kOutOfRange sets the limit; a minus sign on an
  // unsigned target wraps modulo 2^32 (kNegative unless the value is 0).
  ReadStatus ToInteger(std::uint32_t& target) const;
  ReadStatus ToInteger(std::int32_t& target) const;

 private:
  enum class Phase : unsigned char {
    kStart,
    kInteger,
    kFraction,
    kExponentMark,
    kExponentSign,
    kExponentDigits
  };
  static constexpr std::int64_t kKeptDigits = 800;
  static constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

  // Sign and digits only, the shape the comma rule applies to.
  bool PlainInteger() const { return anyDigit_ && phase_ == Phase::kInteger; }
  const char* ScanWhole(const char* p, const char* end, bool textEnds);
  const char* ScanMantissa(const char* p, const char* end);
  const char* ScanDigits(const char* p, const char* end);
  int Kept() const;
  bool Magnitude(std::uint64_t limit, std::uint64_t& magnitude) const;

  Phase phase_ = Phase::kStart;
  bool negative_ = false;
  bool anyDigit_ = false;
  bool exponentNegative_ = false;
  bool sticky_ = false;
  std::int64_t count_ = 0;     // significant digits, kept or not
  std::uint64_t leading_ = 0;  // the kept digits as an integer, while they fit
  std::int64_t scale_ = 0;     // value = kept digits * 10^(scale + exponent)
  std::int64_t exponent_ = 0;  // the written exponent's magnitude
  char digits_[kKeptDigits];
};

// How a number of kOk form ends, from c, the character after it (-1 at the
// end of the text), and next(), the one after c (see CommaStartsDigits):
// white space or the end is kOk, a comma that starts digits kDecimalComma,
// anything else kTrailingText. For a value read, which takes a whole token.
template <typename Next>
ReadStatus Ending(const NumberScanner& number, int c, Next next) {
  if (c < 0 || IsSpace(c)) return ReadStatus::kOk;
  if (number.CommaStartsDigits(c, next)) return ReadStatus::kDecimalComma;
  return ReadStatus::kTrailingText;
}

// What an integer of a count or length line is, from c, the character the
// scan stopped at (-1 at the end of the line), and next() as for Ending:
// the form of what was scanned first (kNotANumber, kNotAnInteger), then a
// comma that starts digits is kNotAnInteger ("1,000", "4,5"), anything else
// but white space or the end kTrailingText ("0x10", "2_000", "3,").
template <typename Next>
ReadStatus IntegerEnding(const NumberScanner& number, int c, Next next) {
  const ReadStatus form = number.Form(true);
  if (form != ReadStatus::kOk || c < 0 || IsSpace(c)) return form;
  if (number.CommaStartsDigits(c, next)) return ReadStatus::kNotAnInteger;
  return ReadStatus::kTrailingText;
}

// A number of text held in memory, as TextValueReader's Parse*Status
// functions document: a number, integer or double, is followed by white
// space or the end of the text (IntegerEnding, Ending). Blank text is kEndOfInput and leaves the
// target alone.
ReadStatus ParseIntegerText(std::string_view text, std::uint32_t& target);
ReadStatus ParseIntegerText(std::string_view text, std::int32_t& target);
ReadStatus ParseDoubleText(std::string_view text, double& target);

}  // namespace brindlevar::number_text

#endif  // BRINDLEVAR_TEXTIO_NUMBER_SCANNER_H
