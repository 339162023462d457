/*
 * Checks how TextValueReader turns text into doubles, integers, flags and lines, and what it
 * reports when the text does not fit. A typical test writes a small file, opens it, reads into a
 * preset target, then compares the target with LastStatus, Failed, AtEnd, LastLine or LastText.
 * Two failure styles run through the tables: a bad token in ReadDouble or ReadBool stops the
 * reader until it is closed and opened again, while a bad number in a line read shows only in the
 * status and the next line can still be read. End of input and a NUL byte stop both kinds. Many
 * cases are repeated with padding that puts a token or line end across a block boundary at
 * kReaderBlockSize, and the static Parse helpers are held to the same tables as the reader.
 */
#include "textio/text_value_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_text.h"
#include "support/temp_dir.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

using testing::ReadStatusName;
using testing::TempDir;

// No expected number in DoubleCases is 9, so a target that still holds it was not written.
constexpr double kBefore = 9.0;  // what every target holds before a read
// The line tables expect neither 777 nor -777 as a parsed value, so these two work the same way
// for the integer reads.
constexpr std::uint32_t kUnsignedBefore = 777;
constexpr std::int32_t kIntBefore = -777;

// Bitwise, so that -0.0 and 0.0 differ.
bool SameDouble(double a, double b) {
  // Cases depend on the sign of zero: "-1e-400" must give -0.0, while the failed "- 4" must give
  // +0.0. With == either sign would pass for both.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---------------------------------------------------------------------------
// Number grammar and the failure table, as a sequence of ReadDouble calls.

struct DoubleStep {
  std::optional<double> value;  // nullopt: the target keeps kBefore
  ReadStatus status;
  // What AtEnd() must give after this read. It is true when the read had to look past the last
  // byte: "+3" at the end of the text sets it, while "+3 " stops at the blank and does not.
  bool atEnd = false;
};

// The text is the whole file, and the steps are the results of consecutive reads by one reader.
// The steps may stop before the text is used up. The text is a std::string because some cases
// contain NUL bytes, which a plain C string could not carry.
struct DoubleCase {
  const char* name;
  std::string text;
  std::vector<DoubleStep> steps;
};

const double kMax = DBL_MAX;
// The smallest positive double, 2^-1074 or about 4.94e-324.
const double kMinSubnormal = std::nextafter(0.0, 1.0);
// A read that finds nothing but white space before the end of the text: the target stays, and the
// reader counts as failed from then on.
const DoubleStep kEnd{std::nullopt, ReadStatus::kEndOfInput, true};
// A read on a reader that had already stopped before the end of its text, so AtEnd stays false.
const DoubleStep kBlockedStep{std::nullopt, ReadStatus::kBlocked};
// A refused read after the end was reached. This also follows a successful read: in "1.5\n2.5" the
// second value is kOk but touches the end, so the third read gives kBlocked and not kEndOfInput.
const DoubleStep kBlockedAtEnd{std::nullopt, ReadStatus::kBlocked, true};

// Shared by the file test, the block boundary test and the ParseDouble test, so a row added here
// must hold for all three. The last of these looks at the first step only. The table is built on
// the first call, when the constants above already have their values.
const std::vector<DoubleCase>& DoubleCases() {
  // A number that is incomplete gives kNotANumber ("2e 4"), a complete one with more text glued on
  // gives kTrailingText ("1e5.5"), and a comma between digits gives kDecimalComma ("1,5"), but not
  // after a fraction ("1.5,3"). The range is judged last, so "1e400x" is trailing text. At the
  // limits the nearest double decides: half the smallest subnormal is about 2.47e-324, so 3e-324
  // rounds up to it and 2e-324 down to 0. Underflow is kOk, overflow is kOutOfRange with the
  // largest double of the same sign.
  static const std::vector<DoubleCase> cases = {
      {"TwoLines",
       "1.5\n2.5\n",
       {{1.5, ReadStatus::kOk}, {2.5, ReadStatus::kOk}, kEnd, kBlockedAtEnd}},
      {"NoFinalLineFeed",
       "1.5\n2.5",
       {{1.5, ReadStatus::kOk}, {2.5, ReadStatus::kOk, true}, kBlockedAtEnd}},
      {"CrLfLines", "1.5\r\n2.5\r\n", {{1.5, ReadStatus::kOk}, {2.5, ReadStatus::kOk}, kEnd}},
      {"LoneCrIsBlank", "1\r2\r", {{1.0, ReadStatus::kOk}, {2.0, ReadStatus::kOk}, kEnd}},
      {"AllSixBlanks", " \t\n\v\f\r7", {{7.0, ReadStatus::kOk, true}}},
      {"SignPointExponent", "  -.5e+1", {{-5.0, ReadStatus::kOk, true}}},
      {"TrailingPoint", "1.", {{1.0, ReadStatus::kOk, true}}},
      {"LeadingPoint", ".5", {{0.5, ReadStatus::kOk, true}}},
      {"LeadingZeros", "007", {{7.0, ReadStatus::kOk, true}}},
      {"PlusSign", "+3 ", {{3.0, ReadStatus::kOk}, kEnd}},
      {"PointThenExponent", "1.e5 ", {{1e5, ReadStatus::kOk}}},
      {"UpperExponent", "2E-3 ", {{2e-3, ReadStatus::kOk}}},
      {"PointAlone", ". 4", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"MinusAlone", "- 4", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"SignAndPoint", "-. 4", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"ExponentWithoutDigits", "2e 4", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"ExponentSignWithoutDigits", "2e+ 4", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"ExponentMarkAtEnd", "2e", {{0.0, ReadStatus::kNotANumber, true}, kBlockedAtEnd}},
      {"TwoSigns", "+-3", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"ExponentNeedsADigit", "-.e5", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      // A number ends at white space or the end of the file; whatever else
      // follows it makes the whole token a failure, not two values.
      {"LettersAfterNumber", "12abc 5", {{0.0, ReadStatus::kTrailingText}, kBlockedStep}},
      {"PointAfterExponent", "1e5.5", {{0.0, ReadStatus::kTrailingText}}},
      {"SecondPoint", "1..5", {{0.0, ReadStatus::kTrailingText}}},
      {"ThreePartVersion", "1.2.3 4", {{0.0, ReadStatus::kTrailingText}, kBlockedStep}},
      {"SignsBetweenNumbers", "1-0.5-1", {{0.0, ReadStatus::kTrailingText}}},
      {"SecondExponent", "1e5e3", {{0.0, ReadStatus::kTrailingText}}},
      {"WordAfterExponent", "1e5inf", {{0.0, ReadStatus::kTrailingText}}},
      {"TrailingTextBeforeRange", "1e400x", {{0.0, ReadStatus::kTrailingText}}},
      {"IncompleteExponentThenText", "2ex", {{0.0, ReadStatus::kNotANumber}}},
      {"DecimalComma", "1,5", {{0.0, ReadStatus::kDecimalComma}, kBlockedStep}},
      {"DecimalCommaSigned", "-0,055\n", {{0.0, ReadStatus::kDecimalComma}}},
      {"CommaAfterFraction", "1.5,3", {{0.0, ReadStatus::kTrailingText}}},
      {"CommaWithoutDigit", "3,x", {{0.0, ReadStatus::kTrailingText}}},
      {"CommaAtEnd", "3,", {{0.0, ReadStatus::kTrailingText}}},
      {"CommaThenBlank", "3, 4", {{0.0, ReadStatus::kTrailingText}}},
      {"Overflow", "1e400 1", {{kMax, ReadStatus::kOutOfRange}, kBlockedStep}},
      {"NegativeOverflow", "-1e400", {{-kMax, ReadStatus::kOutOfRange, true}}},
      {"JustPastLargest", "1.7976931348623159e308", {{kMax, ReadStatus::kOutOfRange, true}}},
      {"Largest", "1.7976931348623157e308", {{kMax, ReadStatus::kOk, true}}},
      {"UnderflowToZero", "1e-400 2", {{0.0, ReadStatus::kOk}, {2.0, ReadStatus::kOk, true}}},
      {"NegativeUnderflowToZero", "-1e-400", {{-0.0, ReadStatus::kOk, true}}},
      {"Subnormal", "1e-310", {{1e-310, ReadStatus::kOk, true}}},
      {"SmallestSubnormal", "4.9e-324", {{kMinSubnormal, ReadStatus::kOk, true}}},
      {"RoundsUpToSmallestSubnormal", "3e-324", {{kMinSubnormal, ReadStatus::kOk, true}}},
      {"RoundsDownToZero", "2e-324", {{0.0, ReadStatus::kOk, true}}},
      {"HugeExponent", "1e999999999999999999 ", {{kMax, ReadStatus::kOutOfRange}}},
      {"HugeNegativeExponent", "1e-999999999999999999 ", {{0.0, ReadStatus::kOk}}},
      {"ZeroWithHugeExponent", "0e999999999999999999 ", {{0.0, ReadStatus::kOk}}},
      {"Infinity", "inf", {{0.0, ReadStatus::kNotANumber}, kBlockedStep}},
      {"NotANumber", "nan", {{0.0, ReadStatus::kNotANumber}}},
      {"Hexadecimal", "0x10", {{0.0, ReadStatus::kTrailingText}, kBlockedStep}},
      {"ByteOrderMark",
       "\xEF\xBB\xBF"
       "1",
       {{0.0, ReadStatus::kNotANumber}}},
      {"NoBreakSpaceIsNoBlank",
       "\xA0"
       "1",
       {{0.0, ReadStatus::kNotANumber}}},
      // A NUL byte stops reading where it stands and leaves the target alone.
      {"NulByte",
       std::string("\0"
                   "5",
                   2),
       {{std::nullopt, ReadStatus::kBinaryData}, kBlockedStep}},
      {"NulAfterBlanks", std::string(" \n\0", 3), {{std::nullopt, ReadStatus::kBinaryData}}},
      {"NulAfterNumber",
       std::string("1.5 2.5\0"
                   "7",
                   9),
       {{1.5, ReadStatus::kOk}, {std::nullopt, ReadStatus::kBinaryData}, kBlockedStep}},
      {"NulAfterWord", std::string("ab\0", 3), {{0.0, ReadStatus::kNotANumber}}},
      {"Empty", "", {kEnd, kBlockedAtEnd}},
      {"OnlyBlanks", " \n\t\r\n", {kEnd}},
  };
  return cases;
}

// Googletest builds a new fixture object for each test, so no test shares its dir_ object with
// another.
class ReaderTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Takes a freshly opened reader and performs one ReadDouble per step on it, so the state left by
// one step is the input of the next. The where text only labels failure messages.
void ExpectSteps(TextValueReader& reader, const DoubleCase& c, const std::string& where) {
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const DoubleStep& step = c.steps[i];
    // Set again for every step; otherwise the value of the step before could hide a read that
    // wrote nothing.
    double target = kBefore;
    reader.ReadDouble(target);
    const double expected = step.value.value_or(kBefore);
    SCOPED_TRACE(where + " read " + std::to_string(i + 1));
    EXPECT_TRUE(SameDouble(target, expected)) << target << " expected " << expected;
    // Compared by name so that a mismatch prints two readable names instead of two enum numbers.
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(step.status));
    // For value reads any status but kOk must leave the reader failed, end of input and blocked
    // reads included. Line reads follow a different rule, shown further down.
    const bool failed = step.status != ReadStatus::kOk;
    EXPECT_EQ(reader.Failed(), failed);
    EXPECT_EQ(reader.AtEnd(), step.atEnd);
  }
}

TEST_F(ReaderTest, NumberGrammarAndFailures) {
  for (const DoubleCase& c : DoubleCases()) {
    // A new reader for each case, because a failure sticks to the reader and would block the next
    // case.
    TextValueReader reader;
    // Write returns a temporary string that is gone after this statement, so Open has to be
    // finished with the path pointer when it returns.
    reader.Open(dir_.Write("case.txt", c.text).c_str());
    ExpectSteps(reader, c, c.name);
  }
}

// The same texts with the number split across two read blocks at every
// position, which takes the path that collects a number piece by piece.
TEST_F(ReaderTest, NumberGrammarAcrossBlockBoundary) {
  for (const DoubleCase& c : DoubleCases()) {
    // These texts hold no token to split, and the search below would find no position in them.
    if (c.steps.front().status == ReadStatus::kEndOfInput) continue;
    // Index of the first character that is not one of the six blanks. A NUL byte counts as such a
    // character.
    const std::size_t start = c.text.find_first_not_of(" \t\n\v\f\r");
    // Runs to the last byte of the text, so the boundary also falls between and inside later
    // tokens, and at least one byte lies in the second block.
    for (std::size_t split = 1; start + split < c.text.size(); ++split) {
      // Puts the first token at offset kReaderBlockSize - split. For "  -.5e+1", start is 2; with
      // split 3 the padding is kReaderBlockSize - 5 long, the first block ends with "-.5" and the
      // second begins with "e+1". Line feeds are blanks to ReadDouble, so the expected steps stay
      // the same.
      const std::string padding(kReaderBlockSize - start - split, '\n');
      TextValueReader reader;
      reader.Open(dir_.Write("split.txt", padding + c.text).c_str());
      ExpectSteps(reader, c, std::string(c.name) + " split " + std::to_string(split));
    }
  }
}

// The text helpers read a text as a fresh file would be read.
TEST(ParseDoubleTest, AgreesWithFirstRead) {
  for (const DoubleCase& c : DoubleCases()) {
    SCOPED_TRACE(c.name);
    // A helper call corresponds to one read, so the later steps do not apply. There is no reader
    // to ask about its end either, so atEnd is not compared.
    const DoubleStep& first = c.steps.front();
    double target = kBefore;
    const ReadStatus status = TextValueReader::ParseDoubleStatus(c.text, target);
    EXPECT_TRUE(SameDouble(target, first.value.value_or(kBefore))) << target;
    EXPECT_STREQ(ReadStatusName(status), ReadStatusName(first.status));
    double plain = kBefore;
    // ParseDouble returns true even for texts such as "abc" or "", so its result does not tell
    // whether a number was found. A caller who needs to know has to use ParseDoubleStatus.
    EXPECT_TRUE(TextValueReader::ParseDouble(c.text, plain));
    EXPECT_TRUE(SameDouble(plain, target));
  }
}

TEST(ParseDoubleTest, NearestDouble) {
  double target = 0.0;
  TextValueReader::ParseDouble("2.5e-3", target);
  // Two independent references, the C library's conversion here and the compiler's own literal
  // below, both compared exactly and without a tolerance.
  EXPECT_EQ(target, std::strtod("2.5e-3", nullptr));
  EXPECT_EQ(target, 0.0025);
}

// ---------------------------------------------------------------------------
// Numbers longer than any buffer: bounded digits with a sticky remainder
// must round exactly as the full text would.

std::string Zeros(std::size_t n) { return std::string(n, '0'); }

// 1 + 2^-53, exactly: the halfway point between 1 and the next double.
const std::string kHalfwayAfterOne = "1.00000000000000011102230246251565404236316680908203125";

// One number whose text may run to a million characters, and the exact double it must convert to.
// All of these are kOk cases.
struct LongCase {
  const char* name;
  std::string text;
  double expected;
};

// Returns the table by value, so the large strings live only as long as the loop that uses them.
std::vector<LongCase> LongCases() {
  // A tie goes to the even neighbour, 1.0, but a single 1 after 3000 more zeros lifts the number
  // above the tie and must give the next double. Lowering the last digit from 5 to 4 and adding a
  // million nines stays below the tie. The exponent has to be combined with the digit positions
  // before the range is judged: 1 with 999999 zeros is 10^999999, and e-999999 brings it back to
  // 1. Leading zeros of an exponent count for nothing, so 5e0...03 is 5000.
  return {
      {"ExactHalfwayTiesToEven", kHalfwayAfterOne, 1.0},
      {"HalfwayWithFarNonzeroDigit", kHalfwayAfterOne + Zeros(3000) + "1",
       std::nextafter(1.0, 2.0)},
      {"HalfwayWithFarZeros", kHalfwayAfterOne + Zeros(3000), 1.0},
      {"MillionIntegerDigits", "1" + Zeros(999999) + "e-999999", 1.0},
      {"MillionLeadingFractionZeros", "0." + Zeros(999999) + "1e1000000", 1.0},
      {"MillionNinesJustBelowHalfway",
       "1.00000000000000011102230246251565404236316680908203124" + std::string(1000000, '9'), 1.0},
      {"LongExponentDigits", "5e" + Zeros(100000) + "3", 5000.0},
  };
}

TEST_F(ReaderTest, LongNumbersConvertExactly) {
  for (const LongCase& c : LongCases()) {
    SCOPED_TRACE(c.name);
    double parsed = 0.0;
    EXPECT_EQ(TextValueReader::ParseDoubleStatus(c.text, parsed), ReadStatus::kOk);
    EXPECT_EQ(parsed, c.expected);
    // From a file the number crosses blocks; a value after it must follow.
    TextValueReader reader;
    // Leaves ten bytes of the first block for the number, so the rest of it comes from later
    // blocks.
    const std::string padding(kReaderBlockSize - 10, ' ');
    // The -2 shows that the long number was consumed exactly to its end. It has no line feed after
    // it, so its read touches the end of the file, which must not count as a failure.
    reader.Open(dir_.Write("long.txt", padding + c.text + "\n-2").c_str());
    double first = 0.0, second = 0.0;
    reader.ReadDouble(first);
    reader.ReadDouble(second);
    EXPECT_EQ(first, c.expected);
    EXPECT_EQ(second, -2.0);
    EXPECT_FALSE(reader.Failed());
  }
}

TEST_F(ReaderTest, LongRandomMantissasMatchStrtod) {
  // The fixed seed gives the same 60 texts on every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 60; ++i) {
    std::string text = std::to_string(random() % 10) + ".";
    // Between 700 and 3199 fraction digits.
    const std::size_t digits = 700 + random() % 2500;
    for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    // The remainder is 0 to 619, so the exponent runs from -320 to 299: from subnormal results up
    // to large ones, but never to overflow, as the mantissa is below 10. The cast comes before the
    // subtraction because the remainder is unsigned and would wrap below zero.
    text += "e" + std::to_string(static_cast<int>(random() % 620) - 320);
    const double expected = std::strtod(text.c_str(), nullptr);
    SCOPED_TRACE(text.substr(0, 20));
    double parsed = 0.0;
    TextValueReader::ParseDouble(text, parsed);
    EXPECT_EQ(parsed, expected);
    // Start the number just before the block end so that most of it arrives later.
    TextValueReader reader;
    // The first block receives i + 1 characters of the number: only the leading digit in the first
    // round, 60 characters in the last.
    reader.Open(
        dir_.Write("random.txt",
                   std::string(kReaderBlockSize - 1 - static_cast<std::size_t>(i), ' ') + text)
            .c_str());
    double read = 0.0;
    reader.ReadDouble(read);
    EXPECT_EQ(read, expected);
  }
}

// ---------------------------------------------------------------------------
// Line reads.

struct UnsignedLineCase {
  // The line without its line end, which the test adds.
  const char* line;
  // Set to nullopt for blank lines, which leave the target as it was. Other faults do write to the
  // target: 0, a wrapped value or the limit.
  std::optional<std::uint32_t> value;
  ReadStatus status;
};

TEST_F(ReaderTest, ReadLineAsUnsigned) {
  // A negative number wraps as unsigned arithmetic does: "-1" gives 2^32 - 1 = 4294967295 and
  // "-4294967295" gives 1, both with kNegative. Once the digits alone exceed 32 bits the result is
  // the maximum with either sign, so "-4294967296" is kOutOfRange. Glued text is judged before
  // range, as in "4294967296x". An e right after the digits counts as an exponent mark even in
  // "3eggs", while the x in "1x400" is trailing text. After a blank anything may follow.
  const UnsignedLineCase cases[] = {
      {"42", 42u, ReadStatus::kOk},
      {"  42 samples", 42u, ReadStatus::kOk},
      {"+7", 7u, ReadStatus::kOk},
      {"300 taps", 300u, ReadStatus::kOk},
      {"42\ttaps", 42u, ReadStatus::kOk},
      // Text glued to the digits: the count is not what the digits say, 0.
      {" 17x", 0u, ReadStatus::kTrailingText},
      {"3,", 0u, ReadStatus::kTrailingText},
      {"3, 75", 0u, ReadStatus::kTrailingText},
      {"0x10", 0u, ReadStatus::kTrailingText},
      {"2_000", 0u, ReadStatus::kTrailingText},
      {"0b11", 0u, ReadStatus::kTrailingText},
      {"1x400", 0u, ReadStatus::kTrailingText},
      {"4294967296x", 0u, ReadStatus::kTrailingText},
      // A fraction, an exponent, or a comma and a digit (grouping or a
      // decimal comma) right after the digits: not an integer, 0.
      {"3,75", 0u, ReadStatus::kNotAnInteger},
      {"1,000 samples", 0u, ReadStatus::kNotAnInteger},
      {"3.9", 0u, ReadStatus::kNotAnInteger},
      {"4.5 taps", 0u, ReadStatus::kNotAnInteger},
      {"1e3", 0u, ReadStatus::kNotAnInteger},
      {"0.0345", 0u, ReadStatus::kNotAnInteger},
      {"-0.5", 0u, ReadStatus::kNotAnInteger},
      {"4.", 0u, ReadStatus::kNotAnInteger},
      {".5", 0u, ReadStatus::kNotAnInteger},
      {"3eggs", 0u, ReadStatus::kNotAnInteger},
      {"00000000000000000042", 42u, ReadStatus::kOk},
      {"42\r", 42u, ReadStatus::kOk},
      {"4294967295", 4294967295u, ReadStatus::kOk},
      {"-0", 0u, ReadStatus::kOk},
      {"-1", 4294967295u, ReadStatus::kNegative},
      {"-4294967295", 1u, ReadStatus::kNegative},
      {"4294967296", 4294967295u, ReadStatus::kOutOfRange},
      {"-4294967296", 4294967295u, ReadStatus::kOutOfRange},
      {"99999999999999999999", 4294967295u, ReadStatus::kOutOfRange},
      {"abc", 0u, ReadStatus::kNotANumber},
      {"- 5", 0u, ReadStatus::kNotANumber},
      {"", std::nullopt, ReadStatus::kEmptyLine},
      {" \t\r", std::nullopt, ReadStatus::kEmptyLine},
  };
  for (const UnsignedLineCase& c : cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "'");
    TextValueReader reader;
    // The 99 on the second line shows whether the read consumed its own line and nothing more.
    reader.Open(dir_.Write("line.txt", std::string(c.line) + "\n99\n").c_str());
    std::uint32_t target = kUnsignedBefore;
    reader.ReadLineAsUnsigned(target);
    EXPECT_EQ(target, c.value.value_or(kUnsignedBefore));
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
    // A bad number in a line read is reported by the status alone; the reader stays usable, unlike
    // after a bad ReadDouble.
    EXPECT_FALSE(reader.Failed());
    EXPECT_FALSE(reader.AtEnd());
    // The line is gone, line feed included.
    double next = 0.0;
    reader.ReadDouble(next);
    EXPECT_EQ(next, 99.0);
    // One line feed was passed, and also the CR LF that some cases form with it counts as one line
    // end.
    EXPECT_EQ(reader.LastLine(), 2u);

    // The helper parses the line text the same way.
    std::uint32_t parsed = kUnsignedBefore;
    const ReadStatus status = TextValueReader::ParseUnsignedStatus(c.line, parsed);
    EXPECT_EQ(parsed, target);
    // A blank text is the end of input to a parse helper, an empty line to a line read.
    if (c.status != ReadStatus::kEmptyLine) {
      EXPECT_STREQ(ReadStatusName(status), ReadStatusName(c.status));
    }
  }
}

// The comma rule of a line read where the reader's block ends inside the
// line: at every split, also between a comma and the character after it,
// which then only the next block shows.
TEST_F(ReaderTest, ReadLineAsUnsignedCommaAcrossBlockBoundary) {
  // One line, the result of reading it, and the quote the reader must keep. The quote is empty
  // after a successful read.
  struct Case {
    const char* line;
    std::uint32_t value;
    ReadStatus status;
    const char* text;  // LastText
  };
  // For these faults the quote stops at the first blank, so "1,000 samples" is quoted as "1,000".
  // The comma needs a digit behind it to mean kNotAnInteger: "3,x" and "1, 2" are trailing text.
  // That also outranks the range, as "4294967296,5" shows.
  const Case cases[] = {
      {"1,000", 0u, ReadStatus::kNotAnInteger, "1,000"},
      {"1,000 samples", 0u, ReadStatus::kNotAnInteger, "1,000"},
      {"-4,5", 0u, ReadStatus::kNotAnInteger, "-4,5"},
      {"300 taps", 300u, ReadStatus::kOk, ""},
      {"1, 2", 0u, ReadStatus::kTrailingText, "1,"},
      {"3,", 0u, ReadStatus::kTrailingText, "3,"},
      {"3,x", 0u, ReadStatus::kTrailingText, "3,x"},
      {"0x10", 0u, ReadStatus::kTrailingText, "0x10"},
      {"2_000 samples", 0u, ReadStatus::kTrailingText, "2_000"},
      {"1.5,3", 0u, ReadStatus::kNotAnInteger, "1.5,3"},
      {"4294967296,5", 0u, ReadStatus::kNotAnInteger, "4294967296,5"},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    for (std::size_t split = 1; split < line.size(); ++split) {
      SCOPED_TRACE("line '" + line + "' split " + std::to_string(split));
      const std::string padding(kReaderBlockSize - split - 1, ' ');
      TextValueReader reader;
      reader.Open(dir_.Write("line.txt", "\n" + padding + line + "\r\n99\n").c_str());
      reader.ReadLine();
      std::uint32_t target = kUnsignedBefore;
      reader.ReadLineAsUnsigned(target);
      EXPECT_EQ(target, c.value);
      EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
      EXPECT_EQ(reader.LastText(), c.text);
      EXPECT_EQ(reader.LastLine(), 2u);
      EXPECT_FALSE(reader.Failed());
      std::uint32_t next = 0;
      // The failed line must have been consumed up to and including its CR LF; a leftover byte
      // would make this read see an empty line or a wrong line number.
      reader.ReadLineAsUnsigned(next);
      EXPECT_EQ(next, 99u);
      EXPECT_EQ(reader.LastLine(), 3u);
    }
    std::uint32_t parsed = kUnsignedBefore;
    EXPECT_STREQ(ReadStatusName(TextValueReader::ParseUnsignedStatus(c.line, parsed)),
                 ReadStatusName(c.status))
        << c.line;
    EXPECT_EQ(parsed, c.value) << c.line;
  }
}

// As in the unsigned table, nullopt stands for a blank line that leaves the target alone.
struct IntLineCase {
  const char* line;
  std::optional<std::int32_t> value;
  ReadStatus status;
};

TEST_F(ReaderTest, ReadLineAsInt) {
  // The range is not symmetric: "-2147483648" fits, while "2147483648" does not and is held at
  // 2147483647. Going below the range gives INT32_MIN. Here a negative number is an ordinary
  // result and has no status of its own.
  const IntLineCase cases[] = {
      {"-5", -5, ReadStatus::kOk},
      {"2147483647", 2147483647, ReadStatus::kOk},
      {"-2147483648", INT32_MIN, ReadStatus::kOk},
      {"2147483648", 2147483647, ReadStatus::kOutOfRange},
      {"-2147483649", INT32_MIN, ReadStatus::kOutOfRange},
      {" +12 x", 12, ReadStatus::kOk},
      {" +12x", 0, ReadStatus::kTrailingText},
      {"-0x10", 0, ReadStatus::kTrailingText},
      {"-0.5", 0, ReadStatus::kNotAnInteger},
      {"-2E1", 0, ReadStatus::kNotAnInteger},
      {"x", 0, ReadStatus::kNotANumber},
      {"", std::nullopt, ReadStatus::kEmptyLine},
  };
  for (const IntLineCase& c : cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "'");
    TextValueReader reader;
    // The last line has no line end, so reading it reaches the end of the file.
    reader.Open(dir_.Write("line.txt", std::string(c.line) + "\r\n-3").c_str());
    std::int32_t target = kIntBefore;
    reader.ReadLineAsInt(target);
    EXPECT_EQ(target, c.value.value_or(kIntBefore));
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
    EXPECT_FALSE(reader.Failed());
    std::int32_t next = 0;
    reader.ReadLineAsInt(next);
    EXPECT_EQ(next, -3);
    // Reaching the end while completing a value sets AtEnd but not Failed; only a further read
    // would fail.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Failed());

    std::int32_t parsed = kIntBefore;
    // The helper must write the same value as the line read, or nothing for the blank case, where
    // both targets keep kIntBefore.
    TextValueReader::ParseInt(c.line, parsed);
    EXPECT_EQ(parsed, target);
  }
}

TEST(ParseIntegerTest, BlankTextLeavesTarget) {
  for (const char* text : {"", "   ", "\t\r\n"}) {
    std::uint32_t u = kUnsignedBefore;
    std::int32_t i = kIntBefore;
    EXPECT_EQ(TextValueReader::ParseUnsignedStatus(text, u), ReadStatus::kEndOfInput);
    EXPECT_EQ(TextValueReader::ParseIntStatus(text, i), ReadStatus::kEndOfInput);
    EXPECT_EQ(u, kUnsignedBefore);
    EXPECT_EQ(i, kIntBefore);
  }
  // A blank separates the number from the x here. In the next call the x is glued on, and the
  // failed parse replaces the 17 with 0 instead of leaving it.
  std::uint32_t u = 0;
  TextValueReader::ParseUnsigned(" 17 x", u);
  EXPECT_EQ(u, 17u);
  EXPECT_EQ(TextValueReader::ParseUnsignedStatus(" 17x", u), ReadStatus::kTrailingText);
  EXPECT_EQ(u, 0u);
}

TEST_F(ReaderTest, LineReadAfterNumberTakesRestOfItsLine) {
  TextValueReader reader;
  reader.Open(dir_.Write("f.txt", "1.5\n7\n").c_str());
  double value = 0.0;
  // Stops right after "1.5" and leaves the line feed unread.
  reader.ReadDouble(value);
  std::uint32_t count = kUnsignedBefore;
  reader.ReadLineAsUnsigned(count);
  EXPECT_EQ(count, kUnsignedBefore);
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kEmptyLine);
  reader.ReadLineAsUnsigned(count);
  EXPECT_EQ(count, 7u);
  // No bytes are left, but the line feed ended the last read before it could notice. AtEnd
  // therefore cannot foretell that the next read will find nothing.
  EXPECT_FALSE(reader.AtEnd());
  reader.ReadLineAsUnsigned(count);  // nothing left
  EXPECT_EQ(count, 7u);
  EXPECT_TRUE(reader.Failed());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kEndOfInput);
}

// Old files end their lines with a CR alone: those are lines, counted as
// such in messages.
TEST_F(ReaderTest, LoneCarriageReturnsEndLines) {
  TextValueReader reader;
  // Five lines: "3", "4", an empty one, "5" and "x". The line numbers checked below are 2 for the
  // 4, 4 for the 5, which lies behind the empty line, and 5 for the x.
  reader.Open(dir_.Write("f.txt", "3\r4\r\r5\rx\r").c_str());
  std::uint32_t count = 0;
  reader.ReadLineAsUnsigned(count);
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(reader.AtEnd());
  double value = kBefore;
  reader.ReadDouble(value);
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(reader.LastLine(), 2u);
  reader.ReadDouble(value);
  EXPECT_EQ(value, 5.0);
  EXPECT_EQ(reader.LastLine(), 4u);
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kNotANumber);
  EXPECT_EQ(reader.LastLine(), 5u);
  EXPECT_EQ(reader.LastText(), "x");
}

TEST_F(ReaderTest, ReadLineEndsAtEveryLineEnd) {
  TextValueReader reader;
  // After "ghi" come three empty lines: one ended by CR LF, one by a CR alone, and one by the CR
  // LF after it. A CR pairs only with a line feed that follows it directly.
  reader.Open(dir_.Write("f.txt", "abc\r\ndef\rghi\n\r\n\r\r\n  last").c_str());
  EXPECT_EQ(reader.ReadLine(), "abc");
  EXPECT_EQ(reader.ReadLine(), "def");
  EXPECT_EQ(reader.ReadLine(), "ghi");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_FALSE(reader.AtEnd());
  // Leading blanks are part of the returned line. The line ends at the end of the file, which is
  // no failure.
  EXPECT_EQ(reader.ReadLine(), "  last");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Failed());
  // An empty string stands for an empty line as well as for no line at all; Failed tells the two
  // apart.
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.Failed());
}

// The carriage return is the last byte of the first block and its line feed
// the first byte of the second.
TEST_F(ReaderTest, CarriageReturnLineFeedAcrossBlockBoundary) {
  // One 1 and kReaderBlockSize - 2 zeros make kReaderBlockSize - 1 characters, which leaves the
  // last byte of the block for the carriage return.
  const std::string digits = "1" + std::string(kReaderBlockSize - 2, '0');
  const std::string longLine = digits + "\r\n5\r\n";
  ASSERT_EQ(longLine[kReaderBlockSize - 1], '\r');
  {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", longLine).c_str());
    EXPECT_EQ(reader.ReadLine(), digits);
    EXPECT_EQ(reader.ReadLine(), "5");
    EXPECT_EQ(reader.LastLine(), 2u);
  }
  // The same position for the carriage return, now behind a short number, so that line reads and
  // value reads can both be tried on it.
  const std::string padded = std::string(kReaderBlockSize - 2, ' ') + "7\r\n8\r\n";
  ASSERT_EQ(padded[kReaderBlockSize - 1], '\r');
  {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", padded).c_str());
    std::uint32_t a = 0, b = 0;
    reader.ReadLineAsUnsigned(a);
    reader.ReadLineAsUnsigned(b);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(reader.LastLine(), 2u);
  }
  {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", padded).c_str());
    double a = 0.0, b = 0.0, c = kBefore;
    reader.ReadDouble(a);
    reader.ReadDouble(b);
    EXPECT_EQ(reader.LastLine(), 2u);
    reader.ReadDouble(c);
    EXPECT_EQ(a, 7.0);
    EXPECT_EQ(b, 8.0);
    EXPECT_EQ(c, kBefore);
    EXPECT_EQ(reader.LastLine(), 3u);
  }
}

// A CR alone as the last byte of a block: the next block's first byte
// starts the next line, whichever read looks at it.
TEST_F(ReaderTest, LoneCarriageReturnAcrossBlockBoundary) {
  // As above, but the carriage return is followed by "8" and not by a line feed, so the byte that
  // opens the second block is text and must not be dropped.
  const std::string padded = std::string(kReaderBlockSize - 2, ' ') + "7\r8\r9";
  ASSERT_EQ(padded[kReaderBlockSize - 1], '\r');
  {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", padded).c_str());
    double a = 0.0, b = 0.0, c = 0.0;
    reader.ReadDouble(a);
    reader.ReadDouble(b);
    EXPECT_EQ(reader.LastLine(), 2u);
    reader.ReadDouble(c);
    EXPECT_EQ(reader.LastLine(), 3u);
    // 7 + 8 + 9, so one check covers the three values.
    EXPECT_EQ(a + b + c, 24.0);
  }
  {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", padded).c_str());
    std::uint32_t a = 0;
    reader.ReadLineAsUnsigned(a);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(reader.PeekChar(), '8');
    EXPECT_EQ(reader.ReadLine(), "8");
    EXPECT_EQ(reader.LastLine(), 2u);
  }
}

TEST_F(ReaderTest, LongLineParsedWhileStreaming) {
  // The blank after 42 settles the value, yet five million characters remain on the line. They
  // must be passed over, so that the next read starts at the 7.
  const std::string line = "  42 " + std::string(5'000'000, 'x');
  TextValueReader reader;
  reader.Open(dir_.Write("f.txt", line + "\n7\n").c_str());
  std::uint32_t count = 0;
  reader.ReadLineAsUnsigned(count);
  EXPECT_EQ(count, 42u);
  double next = 0.0;
  reader.ReadDouble(next);
  EXPECT_EQ(next, 7.0);
}

// A quote cut short must not pass for the whole text: a message that says
// '999999999999999999999999' of a 400-digit number names another number.
TEST_F(ReaderTest, LastTextLengthCountsWhatTheQuoteCutShort) {
  struct Case {
    std::string content;
    // Selects ReadLineAsUnsigned when true and ReadDouble when false.
    bool lineRead;
    ReadStatus status;
    std::uint64_t length;
  };
  // The length is that of the full offending text: two digits and 5,000,000 letters give
  // 5,000,002, and " abc def  " gives 7 without the outer blanks. The endless token stops at 2^20
  // = 1,048,576 although 3,000,000 letters are there. A successful read resets the length to 0.
  const Case cases[] = {
      {std::string(400, '9') + "\n", false, ReadStatus::kOutOfRange, 400},
      {"1.5" + std::string(kReaderBlockSize, 'x') + " 2", false, ReadStatus::kTrailingText,
       kReaderBlockSize + 3},
      {"  42" + std::string(5'000'000, 'x') + " taps\n", true, ReadStatus::kTrailingText,
       5'000'002},
      {" abc def  \n", true, ReadStatus::kNotANumber, 7},
      // A token without end is counted only so far.
      {std::string(3'000'000, 'a'), false, ReadStatus::kNotANumber, std::uint64_t{1} << 20},
      {"12345\n", false, ReadStatus::kOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 30));
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", c.content).c_str());
    if (c.lineRead) {
      std::uint32_t target = 0;
      reader.ReadLineAsUnsigned(target);
    } else {
      double target = 0.0;
      reader.ReadDouble(target);
    }
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
    EXPECT_EQ(reader.LastTextLength(), c.length);
    // The quote holds at most 24 characters; a length above that tells a message that the quote
    // was cut.
    EXPECT_EQ(reader.LastText().size(), std::min<std::uint64_t>(c.length, 24));
  }
}

// ---------------------------------------------------------------------------
// Flags.

struct BoolCase {
  // A std::string, because one case ends in a NUL byte.
  std::string text;
  bool value;
  ReadStatus status;
};

TEST_F(ReaderTest, ReadBool) {
  // An integer other than 0 or 1 gives true and yet fails with kNotAFlag, even when it is far too
  // large, so the result alone does not show that the flag was valid. Everything else that fails
  // gives false. The NUL case is false although a complete 1 stands before it.
  const BoolCase cases[] = {
      {"1", true, ReadStatus::kOk},
      {"0", false, ReadStatus::kOk},
      {"01", true, ReadStatus::kOk},
      {"+1", true, ReadStatus::kOk},
      {"-0", false, ReadStatus::kOk},
      {"2", true, ReadStatus::kNotAFlag},
      {"-1", true, ReadStatus::kNotAFlag},
      {"99999999999", true, ReadStatus::kNotAFlag},
      {"1.5", false, ReadStatus::kNotAnInteger},
      {"1e0", false, ReadStatus::kNotAnInteger},
      {"1x", false, ReadStatus::kTrailingText},
      {"0,5", false, ReadStatus::kDecimalComma},
      {"1e400x", false, ReadStatus::kNotAnInteger},
      {std::string("1\0", 2), false, ReadStatus::kBinaryData},
      {"true", false, ReadStatus::kNotANumber},
      {"false", false, ReadStatus::kNotANumber},
      {"-", false, ReadStatus::kNotANumber},
      {"   ", false, ReadStatus::kEndOfInput},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    TextValueReader reader;
    reader.Open(dir_.Write("flag.txt", c.text).c_str());
    EXPECT_EQ(reader.ReadBool(), c.value);
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
    EXPECT_EQ(reader.Failed(), c.status != ReadStatus::kOk);
    EXPECT_FALSE(reader.ReadBool());  // a failed or finished reader gives false
  }
}

// ---------------------------------------------------------------------------
// States: Rewind, Open, Close.

TEST_F(ReaderTest, RewindAfterLastValue) {
  // With the final line feed the second read stops before the end; without it that read sets
  // AtEnd, which Rewind has to clear.
  for (const char* text : {"1\n2\n", "1\n2"}) {
    SCOPED_TRACE(text);
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", text).c_str());
    double a = 0.0, b = 0.0, again = 0.0;
    reader.ReadDouble(a);
    reader.ReadDouble(b);
    reader.Rewind();
    EXPECT_FALSE(reader.AtEnd());
    reader.ReadDouble(again);
    EXPECT_EQ(again, 1.0);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.LastLine(), 1u);
  }
}

TEST_F(ReaderTest, RewindAfterFailedReadStaysFailed) {
  const std::string path = dir_.Write("f.txt", "1\n");
  TextValueReader reader;
  reader.Open(path.c_str());
  double value = 0.0;
  reader.ReadDouble(value);
  reader.ReadDouble(value);  // runs past the end
  // Clears the end mark but not the failure, in contrast to the test above, where no read had
  // failed. Only closing and opening again, as done below, makes the reader usable.
  reader.Rewind();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_TRUE(reader.Failed());
  double target = kBefore;
  reader.ReadDouble(target);
  EXPECT_EQ(target, kBefore);
  reader.Close();
  reader.Open(path.c_str());
  reader.ReadDouble(target);
  EXPECT_EQ(target, 1.0);
}

TEST_F(ReaderTest, RewindWithoutFileFails) {
  TextValueReader reader;
  reader.Rewind();
  EXPECT_TRUE(reader.Failed());
}

TEST_F(ReaderTest, NewReaderFailsAsAtEndOfFile) {
  TextValueReader reader;
  double target = kBefore;
  // A reader that was never opened answers kEndOfInput. After an Open that failed, the next test
  // expects kBlocked instead.
  reader.ReadDouble(target);
  EXPECT_EQ(target, kBefore);
  EXPECT_TRUE(reader.Failed());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kEndOfInput);
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST_F(ReaderTest, MissingFileThenExistingFile) {
  TextValueReader reader;
  // The failed Open sets Failed at once and keeps the system's errno in OpenError, so the reads
  // that follow are refused without touching their targets.
  reader.Open(dir_.File("missing.txt").c_str());
  EXPECT_TRUE(reader.Failed());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.OpenError(), ENOENT);
  double target = kBefore;
  std::uint32_t count = kUnsignedBefore;
  reader.ReadDouble(target);
  reader.ReadLineAsUnsigned(count);
  EXPECT_EQ(target, kBefore);
  EXPECT_EQ(count, kUnsignedBefore);
  EXPECT_FALSE(reader.ReadBool());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kBlocked);

  // No Close is needed after an Open that failed, as no file is held. A successful Open clears
  // both the failure and the stored error.
  reader.Open(dir_.Write("there.txt", "4.25").c_str());
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.OpenError(), 0);
  reader.ReadDouble(target);
  EXPECT_EQ(target, 4.25);
}

TEST_F(ReaderTest, OpenOnOpenReaderKeepsFirstFile) {
  const std::string first = dir_.Write("first.txt", "1 2");
  const std::string second = dir_.Write("second.txt", "5");
  TextValueReader reader;
  reader.Open(first.c_str());
  double value = 0.0;
  reader.ReadDouble(value);
  // An Open while a file is held marks the reader failed and does not replace the file. The first
  // file stays open until Close, so the read below is refused even though its 2 is still unread.
  reader.Open(second.c_str());
  EXPECT_TRUE(reader.Failed());
  EXPECT_TRUE(reader.IsOpen());
  double target = kBefore;
  reader.ReadDouble(target);
  EXPECT_EQ(target, kBefore);
  reader.Close();
  reader.Open(second.c_str());
  reader.ReadDouble(target);
  EXPECT_EQ(target, 5.0);
}

TEST_F(ReaderTest, DirectoryFailsAtOpen) {
  TextValueReader reader;
  // File("") names the directory itself. On Linux, opening a directory for reading can succeed and
  // fail only at the first read; the test requires the error to show at Open already.
  reader.Open(dir_.File("").c_str());
  EXPECT_TRUE(reader.Failed());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.OpenError(), EISDIR);
}

TEST_F(ReaderTest, CloseKeepsFlagsAndFailsWithoutFile) {
  TextValueReader reader;
  reader.Open(dir_.Write("f.txt", "1").c_str());
  // Closing an open file leaves the flags as they were. The second Close has no file to close and
  // sets Failed.
  reader.Close();
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(reader.IsOpen());
  reader.Close();
  EXPECT_TRUE(reader.Failed());
  // A closed reader reads as at the end of a file.
  TextValueReader closed;
  closed.Open(dir_.Write("g.txt", "1 2").c_str());
  closed.Close();
  double target = kBefore;
  closed.ReadDouble(target);
  EXPECT_EQ(target, kBefore);
  EXPECT_TRUE(closed.AtEnd());
}

TEST_F(ReaderTest, SeveralReadersKeepTheirOwnPositions) {
  TextValueReader a, b;
  a.Open(dir_.Write("a.txt", "1 2").c_str());
  b.Open(dir_.Write("b.txt", "10 20").c_str());
  double x = 0, y = 0;
  // The reads alternate, so a buffer or position shared between readers would give one reader the
  // other's second value.
  a.ReadDouble(x);
  b.ReadDouble(y);
  a.ReadDouble(x);
  b.ReadDouble(y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 20.0);
}

// /proc/self/mem opens, but reading at offset 0 (never mapped) gives EIO.
TEST_F(ReaderTest, OperatingSystemReadErrorFailsReader) {
  TextValueReader reader;
  reader.Open("/proc/self/mem");
  if (!reader.IsOpen()) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  double target = kBefore;
  reader.ReadDouble(target);
  EXPECT_EQ(target, kBefore);
  EXPECT_TRUE(reader.Failed());
  // A read error must not look like the end of the file, or a caller would take the part read so
  // far for the whole content.
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadError(), EIO);
}

// ---------------------------------------------------------------------------
// Where a value stood, for messages.

TEST_F(ReaderTest, LastLineStatusAndText) {
  TextValueReader reader;
  reader.Open(dir_.Write("f.txt", "1\r\n\r\n  2\nabc def\n").c_str());
  double value = 0.0;
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastLine(), 1u);
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastLine(), 3u);
  EXPECT_EQ(reader.LastText(), "");
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastLine(), 4u);
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kNotANumber);
  // A value read quotes only the token, not the rest of the line as a line read does for the same
  // kind of text.
  EXPECT_EQ(reader.LastText(), "abc");
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kBlocked);
  // A refused read looked at no text, so the quote of the failure before it is gone.
  EXPECT_EQ(reader.LastText(), "");
}

TEST_F(ReaderTest, LastTextOfOutOfRangeAndLongWord) {
  TextValueReader reader;
  // The number is out of range and also has text glued to it; the quote has to contain the x as
  // well.
  reader.Open(dir_.Write("f.txt", "\n-1e400x\n").c_str());
  double value = 0.0;
  reader.ReadDouble(value);
  EXPECT_EQ(reader.LastText(), "-1e400x");
  EXPECT_EQ(reader.LastLine(), 2u);

  TextValueReader other;
  other.Open(dir_.Write("g.txt", "1\n2\n").c_str());
  other.ReadDouble(value);
  other.ReadDouble(value);
  other.ReadDouble(value);
  EXPECT_EQ(other.LastStatus(), ReadStatus::kEndOfInput);
  EXPECT_EQ(other.LastLine(), 3u);  // the line after the last line feed

  TextValueReader word;
  // 40 letters, of which the quote keeps the first 24.
  word.Open(dir_.Write("h.txt", std::string(40, 'q')).c_str());
  word.ReadDouble(value);
  EXPECT_EQ(word.LastText(), std::string(24, 'q'));
}

// The text a message quotes: the line from its first non-blank character,
// without the CR of a CR LF line end or trailing blanks.
TEST_F(ReaderTest, LineReadReportsTheOffendingText) {
  struct Case {
    const char* file;
    ReadStatus status;
    const char* text;
  };
  // How far the quote goes depends on the status: kNegative takes the rest of the line, "-12
  // samples", while kNotAnInteger stops at the first blank, so " 0.0345 taps" gives "0.0345".
  for (const Case& c : {Case{"-12 samples\n", ReadStatus::kNegative, "-12 samples"},
                        Case{" 0.0345 taps\r\n", ReadStatus::kNotAnInteger, "0.0345"},
                        Case{"4.5\r\n", ReadStatus::kNotAnInteger, "4.5"},
                        Case{"abc\r\n5\r\n", ReadStatus::kNotANumber, "abc"},
                        Case{"  4294967296  \r\n", ReadStatus::kOutOfRange, "4294967296"}}) {
    TextValueReader reader;
    reader.Open(dir_.Write("f.txt", c.file).c_str());
    std::uint32_t count = 0;
    reader.ReadLineAsUnsigned(count);
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status)) << c.file;
    EXPECT_EQ(reader.LastText(), c.text);
    EXPECT_FALSE(reader.Failed());
  }
}

// PeekChar shows what follows a value without consuming it, and -1 where no
// read could go on.
TEST_F(ReaderTest, PeekCharShowsTheNextCharacter) {
  TextValueReader reader;
  EXPECT_EQ(reader.PeekChar(), -1);  // no file
  reader.Open(dir_.Write("f.txt", "1 0.5\n2").c_str());
  // Reads the 1 and leaves the blank behind it unread.
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_EQ(reader.PeekChar(), ' ');
  EXPECT_EQ(reader.PeekChar(), ' ');  // still unread
  double value = 0.0;
  reader.ReadDouble(value);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(reader.PeekChar(), '\n');
  reader.ReadDouble(value);
  EXPECT_EQ(value, 2.0);
  EXPECT_TRUE(reader.AtEnd());
  // The file is still open here; -1 now means that its end was reached.
  EXPECT_EQ(reader.PeekChar(), -1);
}

// A failed value read quotes its whole token, up to the next white space,
// also when the token crosses a block boundary at any position.
TEST_F(ReaderTest, ValueReadQuotesTheWholeToken) {
  struct Case {
    const char* token;
    ReadStatus status;
  };
  for (const Case& c :
       {Case{"1.2.3", ReadStatus::kTrailingText}, Case{"3,75", ReadStatus::kDecimalComma},
        Case{"0x10", ReadStatus::kTrailingText}, Case{"-1e400", ReadStatus::kOutOfRange},
        Case{"2e+", ReadStatus::kNotANumber}, Case{"abc", ReadStatus::kNotANumber}}) {
    const std::string token = c.token;
    // Starts at 0, which puts the whole token at the beginning of the second block.
    for (std::size_t split = 0; split < token.size(); ++split) {
      SCOPED_TRACE(token + " split " + std::to_string(split));
      // Each padding byte ends one line, so the token stands on line padding.size() + 1, which is
      // checked below.
      const std::string padding(kReaderBlockSize - split, '\n');
      TextValueReader reader;
      reader.Open(dir_.Write("f.txt", padding + token + "\r\n1\n").c_str());
      double value = kBefore;
      reader.ReadDouble(value);
      EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(c.status));
      EXPECT_EQ(reader.LastText(), token);
      EXPECT_EQ(reader.LastLine(), padding.size() + 1);
      EXPECT_TRUE(reader.Failed());
    }
  }
}

// ---------------------------------------------------------------------------
// Binary input: a NUL byte stops every kind of read where it stands.

TEST_F(ReaderTest, NulByteStopsEveryRead) {
  // Selects the one read that is tried on each file.
  enum class Op { kDouble, kBool, kUnsigned, kInt, kLine };
  struct Case {
    const char* name;
    std::string file;
    Op op;
    std::uint64_t line;  // where the NUL stands
  };
  // The explicit lengths keep the bytes behind the NUL, which a string built from a plain literal
  // would lose. In the unsigned case 42 is complete before the NUL is met on the same line, and
  // still the target must stay unchanged. The line read returns nothing of the "ab" in front of
  // the NUL.
  const Case cases[] = {
      {"DoubleAfterLines", std::string("1\n2\n\0\n3", 7), Op::kDouble, 3},
      {"BoolInToken", std::string("\n1\0", 3), Op::kBool, 2},
      {"UnsignedAfterNumber", std::string("42 taps\0\n7\n", 12), Op::kUnsigned, 1},
      {"IntOnBlankLine", std::string("  \0", 3), Op::kInt, 1},
      {"LineText", std::string("ab\0c\nd\n", 7), Op::kLine, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextValueReader reader;
    reader.Open(dir_.Write("bin.txt", c.file).c_str());
    double value = kBefore;
    std::uint32_t count = kUnsignedBefore;
    std::int32_t integer = kIntBefore;
    // Reads the values before the NUL first, then the one that meets it.
    switch (c.op) {
      // The loop puts kBefore back after every good read, so after the read that meets the NUL the
      // value shows whether that read wrote to it.
      case Op::kDouble:
        while (reader.ReadDouble(value), reader.LastStatus() == ReadStatus::kOk) value = kBefore;
        break;
      case Op::kBool:
        EXPECT_FALSE(reader.ReadBool());
        break;
      case Op::kUnsigned:
        reader.ReadLineAsUnsigned(count);
        break;
      case Op::kInt:
        reader.ReadLineAsInt(integer);
        break;
      case Op::kLine:
        EXPECT_EQ(reader.ReadLine(), "");
        break;
    }
    EXPECT_STREQ(ReadStatusName(reader.LastStatus()), ReadStatusName(ReadStatus::kBinaryData));
    EXPECT_EQ(reader.LastLine(), c.line);
    EXPECT_EQ(reader.LastText(), "");
    // Also true for the line reads, which otherwise report bad text through the status alone.
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(value, kBefore);
    EXPECT_EQ(count, kUnsignedBefore);
    EXPECT_EQ(integer, kIntBefore);
  }
}

// Text after the NUL is never looked at: an endless source of NUL bytes
// fails at once instead of being searched for the end of line 1.
TEST_F(ReaderTest, DevZeroFailsAsBinaryData) {
  if (::access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero here";
  // 0 is ReadDouble, 1 ReadLineAsUnsigned, 2 ReadLine and 3 ReadBool.
  for (int op = 0; op < 4; ++op) {
    SCOPED_TRACE(op);
    TextValueReader reader;
    reader.Open("/dev/zero");
    ASSERT_TRUE(reader.IsOpen());
    double value = kBefore;
    std::uint32_t count = kUnsignedBefore;
    if (op == 0) reader.ReadDouble(value);
    if (op == 1) reader.ReadLineAsUnsigned(count);
    // The question mark stands for reads that return no text. ReadLine must replace it with an
    // empty string, and for ReadBool false is turned into an empty string, so that one check below
    // serves the four reads.
    std::string line = "?";
    if (op == 2) line = reader.ReadLine();
    if (op == 3) line = reader.ReadBool() ? "true" : "";
    EXPECT_TRUE(line == "?" || line.empty()) << line;
    EXPECT_EQ(reader.LastStatus(), ReadStatus::kBinaryData);
    EXPECT_EQ(reader.LastLine(), 1u);
    EXPECT_EQ(value, kBefore);
    EXPECT_EQ(count, kUnsignedBefore);
  }
}

// ParseUnsigned and ParseInt read a text as a line read reads that line.
TEST(ParseIntegerTest, NulAnywhereIsBinaryData) {
  std::uint32_t u = kUnsignedBefore;
  // The length is given because a view built from the literal alone would end at the NUL. A line
  // read goes on to the end of the line, so it meets the NUL although 17 and a blank come first.
  EXPECT_EQ(TextValueReader::ParseUnsignedStatus(std::string_view("17 \0x", 5), u),
            ReadStatus::kBinaryData);
  EXPECT_EQ(u, kUnsignedBefore);
  double d = kBefore;
  // ParseDouble reads the text as the first ReadDouble of a file: a NUL
  // after the number's white space is never reached.
  EXPECT_EQ(TextValueReader::ParseDoubleStatus(std::string_view("1.5 \0", 5), d), ReadStatus::kOk);
  EXPECT_EQ(d, 1.5);
}

// ---------------------------------------------------------------------------
// Sources that cannot seek: a pipe and a FIFO, written by another thread in
// pieces of odd sizes so that values are split between reads.

std::string CountedValues(int count) {
  // The first line holds count - 1, then one value per line follows: for i = 12 it is "12.5e-1",
  // that is 1.25. ExpectCountedValues builds the same texts again, so the two must change
  // together.
  std::string text = std::to_string(count - 1) + " samples\n";
  for (int i = 0; i < count; ++i) text += std::to_string(i) + "." + std::to_string(i % 7) + "e-1\n";
  return text;
}

void WriteInPieces(int fd, const std::string& text) {
  // The piece sizes run 1, 8, 57, 400, 2801, 3236 and so on, each from the one before by piece * 7
  // % 4093 + 1. They follow no line length, so values are cut at varying places.
  for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 7 % 4093 + 1) {
    // Shortens the last piece, so that the position ends exactly at the size of the text.
    piece = std::min(piece, text.size() - at);
    // A write may take only part of a piece, so the rest is offered again.
    for (std::size_t done = 0; done < piece;) {
      const ssize_t n = ::write(fd, text.data() + at + done, piece - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
}

void ExpectCountedValues(TextValueReader& reader, int count) {
  std::uint32_t n = 0;
  reader.ReadLineAsUnsigned(n);
  // A fatal check in a helper leaves the helper only, so the calling test goes on to its own next
  // statements.
  ASSERT_EQ(n, static_cast<std::uint32_t>(count - 1));
  int mismatches = 0;
  for (int i = 0; i < count; ++i) {
    double value = kBefore;
    reader.ReadDouble(value);
    const std::string text = std::to_string(i) + "." + std::to_string(i % 7) + "e-1";
    // Exact comparison against the C library's result for the same text. The first four mismatches
    // are printed and the others only counted, which keeps a broken run readable.
    if (value != std::strtod(text.c_str(), nullptr) && ++mismatches < 5) ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(reader.Failed());
  double past = kBefore;
  // The text ends with a line feed, so the last value did not touch the end and this read is the
  // one that finds it.
  reader.ReadDouble(past);
  EXPECT_EQ(reader.LastStatus(), ReadStatus::kEndOfInput);
  EXPECT_EQ(past, kBefore);
}

TEST_F(ReaderTest, ReadsAPipeAcrossManyBlocks) {
  constexpr int kCount = 60'000;  // about 12 blocks
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe holds a limited amount, so writing the whole text before reading would block for good.
  // The thread lets both sides advance together.
  std::thread writer([&] {
    WriteInPieces(fds[1], CountedValues(kCount));
    ::close(fds[1]);
  });
  TextValueReader reader;
  // Opening by this path lets the reader handle the pipe as it does any named file.
  reader.Open(("/dev/fd/" + std::to_string(fds[0])).c_str());
  ::close(fds[0]);  // the reader holds its own descriptor
  ASSERT_TRUE(reader.IsOpen()) << reader.OpenError();
  ExpectCountedValues(reader, kCount);
  reader.Rewind();  // a pipe cannot go back
  EXPECT_TRUE(reader.Failed());
  reader.Close();
  // The thread uses fds by reference and must be finished before the array goes out of scope.
  writer.join();
}

TEST_F(ReaderTest, ReadsAFifo) {
  constexpr int kCount = 30'000;
  const std::string path = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    // Opening a FIFO for writing waits until it is opened for reading, so the two opens have to
    // happen in different threads.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    WriteInPieces(fd, CountedValues(kCount));
    ::close(fd);
  });
  TextValueReader reader;
  reader.Open(path.c_str());  // waits for the writer, as a FIFO does
  ASSERT_TRUE(reader.IsOpen()) << reader.OpenError();
  ExpectCountedValues(reader, kCount);
  reader.Close();
  writer.join();
}

// ---------------------------------------------------------------------------
// Open with an expected identity, for read-backs of the program's own files.

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  // Uses lstat, so a symbolic link would be described by its own device and inode numbers and not
  // by those of its target.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TEST_F(ReaderTest, OpenWithIdentityRefusesAnotherFile) {
  const std::string path = dir_.Write("own.txt", "2.5\n");
  // Taken while the path still names the file just written; the cases below put other things in
  // its place.
  const FileIdentity own = IdentityOf(path);
  {
    TextValueReader reader;
    // The matching file must open and read normally; otherwise the refusals below would prove
    // nothing.
    reader.Open(path.c_str(), own);
    ASSERT_TRUE(reader.IsOpen());
    double value = 0.0;
    reader.ReadDouble(value);
    EXPECT_EQ(value, 2.5);
  }
  const std::string link = dir_.File("link.txt");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    // Changes what the path names just before the reader opens it.
    std::function<void()> swap;
    int error;
    bool throughLink = false;
  };
  const std::string other = dir_.Write("other.txt", "7\n");
  // The order matters, because each swap works on what the one before left: the rename replaces
  // the original and uses up other.txt, the FIFO takes the place of that file, and the last case
  // removes the FIFO. A link is refused even though it leads to the right file. The FIFO has no
  // writer, so Open has to refuse it without waiting for one. A missing file keeps ENOENT instead
  // of ESTALE.
  const Case cases[] = {
      {"SymbolicLinkToIt", [] {}, ESTALE, true},
      {"OtherFileRenamedOverIt", [&] { ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0); },
       ESTALE},
      {"FifoInItsPlace",
       [&] {
         ASSERT_EQ(std::remove(path.c_str()), 0);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       ESTALE},
      {"Removed", [&] { ASSERT_EQ(std::remove(path.c_str()), 0); }, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.swap();
    TextValueReader reader;
    reader.Open(c.throughLink ? link.c_str() : path.c_str(), own);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.OpenError(), c.error);
    double value = kBefore;
    reader.ReadDouble(value);
    EXPECT_EQ(value, kBefore);
  }
}

// A loop of symbolic links is the system's "too many levels", never the
// wording of a link put in place of a file the run created.
TEST_F(ReaderTest, ALoopOfSymbolicLinksKeepsTheSystemsWords) {
  const std::string a = dir_.File("loop-a");
  const std::string b = dir_.File("loop-b");
  // The two links point at each other, so following either one never arrives at a file.
  ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
  // Here the loop is in the directory part of the path and not in its last name.
  const std::string inside = a + "/wave.txt";
  TextValueReader plain;
  plain.Open(a.c_str());
  EXPECT_EQ(plain.OpenError(), ELOOP);
  // The failure text has to contain the system's own words for ELOOP after the fixed beginning.
  EXPECT_EQ(FileFailure("x", FileOperation::kOpen, plain.OpenError()),
            std::string("x: cannot open: ") + std::strerror(ELOOP));
  // The identity open meets the loop on the way to the name, not at it.
  TextValueReader own;
  // The numbers 1 and 2 are arbitrary: the lookup fails on the loop before there is a file to
  // compare. Unlike a link at the name itself, which gives ESTALE in the test above, this must
  // stay ELOOP.
  own.Open(inside.c_str(), FileIdentity{1, 2});
  EXPECT_EQ(own.OpenError(), ELOOP);
}

}  // namespace
}  // namespace brindlevar
