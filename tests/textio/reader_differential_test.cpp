// The reader's conversion against the C library's strtod on the same text,
// over millions of numbers: every decimal exponent a double can reach,
// short and long mantissas, exact and near halfway points between
// neighbouring doubles, subnormals, and the edge of overflow. Each text is
// read from a file (so numbers cross the reader's block boundaries) and
// parsed from memory.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "textio/text_value_reader.h"

namespace brindlevar {
namespace {

using testing::TempDir;

#ifdef BRINDLEVAR_SLOW_TESTS
constexpr int kChunks = 60;
#else
constexpr int kChunks = 4;
#endif
constexpr int kChunkSize = 50'000;

struct Expected {
  double value;
  ReadStatus status;
};

// What the reading rules make of a complete number text: strtod's value,
// or the largest finite double with a failure where strtod overflows.
Expected ByStrtod(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(end, text.c_str() + text.size()) << text;
  if (errno == ERANGE && std::isinf(value)) {
    return {value > 0 ? DBL_MAX : -DBL_MAX, ReadStatus::kOutOfRange};
  }
  return {value, ReadStatus::kOk};
}

std::string Digits(std::mt19937_64& random, std::size_t count) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// The exact decimal expansion of a value between two neighbouring doubles.
// long double holds such a midpoint exactly (64-bit significand, wider
// exponent range), and glibc prints it exactly.
std::string ExactText(long double value) {
  char text[1200];
  std::snprintf(text, sizeof text, "%.780Le", value);
  return text;
}

double RandomFinite(std::mt19937_64& random) {
  for (;;) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) return value;
  }
}

// One number text in the style chosen by kind.
std::string MakeText(std::mt19937_64& random, int kind) {
  const char* sign = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
  switch (kind) {
    case 0: {  // up to 25 significant digits at any reachable exponent
      std::string mantissa = Digits(random, 1 + random() % 25);
      if (random() % 2 == 0) mantissa.insert(random() % (mantissa.size() + 1), ".");
      if (random() % 8 == 0) mantissa.insert(0, std::string(random() % 30, '0'));
      const int exponent = static_cast<int>(random() % 700) - 360;
      const char* mark = random() % 2 == 0 ? "e" : "E";
      const char* exponentSign = exponent < 0 ? "-" : random() % 2 == 0 ? "+" : "";
      return sign + mantissa + mark + exponentSign + std::to_string(std::abs(exponent));
    }
    case 1: {  // 17 significant digits of a random double: the shortest exact texts
      char text[40];
      std::snprintf(text, sizeof text, "%.16e", RandomFinite(random));
      return text;
    }
    case 2:
    case 3: {  // the exact halfway point between a double and the next, or near it
      const double low = std::fabs(RandomFinite(random));
      const double high = std::nextafter(low, INFINITY);
      const long double middle = (static_cast<long double>(low) + high) / 2;
      std::string text = ExactText(middle);
      const std::size_t mark = text.find('e');
      std::string mantissa = text.substr(0, mark);
      const std::string exponent = text.substr(mark);
      while (mantissa.size() > 3 && mantissa.back() == '0') mantissa.pop_back();
      if (kind == 3) {
        // Cut to 17 to 40 digits, or nudge the last digit: just off halfway.
        if (random() % 2 == 0 && mantissa.size() > 19) {
          mantissa.resize(std::min<std::size_t>(mantissa.size(), 18 + random() % 24));
        } else {
          mantissa += random() % 2 == 0 ? "0000000001" : "";
          if (mantissa.back() > '0' && random() % 2 == 0) --mantissa.back();
        }
      }
      return sign + mantissa + exponent;
    }
    case 4: {  // subnormals and the smallest normal doubles
      const std::uint64_t bits = random() & ((std::uint64_t{1} << 53) - 1);
      const double value = std::bit_cast<double>(bits);
      char text[60];
      std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 24), value);
      return sign + std::string(text);
    }
    default: {  // the edge of overflow: around the largest double and 2^1024
      const long double edge =
          static_cast<long double>(DBL_MAX) +
          std::ldexp(1.0L, 970) * (static_cast<long double>(random() % 2000) / 1000 - 0.5L);
      std::string text = ExactText(edge);
      text.resize(std::min<std::size_t>(text.find('e'), 3 + random() % 40));
      return sign + text + "e+308";
    }
  }
}

// Counts and reports mismatches, the first few in full.
class Comparison {
 public:
  void Check(const std::string& text, const Expected& expected, double value, ReadStatus status,
             const char* how) {
    ++checked_;
    if (std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected.value) &&
        status == expected.status) {
      return;
    }
    if (++mismatches_ <= 10) {
      ADD_FAILURE() << how << " '" << text << "': " << std::hexfloat << value << ", strtod "
                    << expected.value;
    }
  }
  long checked() const { return checked_; }
  int mismatches() const { return mismatches_; }

 private:
  long checked_ = 0;
  int mismatches_ = 0;
};

TEST(ReaderDifferentialTest, ReadValuesMatchStrtod) {
  std::mt19937_64 random(20260601);
  TempDir dir;
  Comparison comparison;
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    std::vector<std::string> texts;
    std::vector<Expected> expected;
    std::string file;
    std::vector<std::string> overflowing;
    for (int i = 0; i < kChunkSize; ++i) {
      const std::string text = MakeText(random, static_cast<int>(random() % 6));
      const Expected e = ByStrtod(text);
      double parsed = 0.0;
      const ReadStatus status = TextValueReader::ParseDoubleStatus(text, parsed);
      comparison.Check(text, e, parsed, status, "parsed");
      // An overflow fails the reader; those are read from files of their own.
      if (e.status != ReadStatus::kOk) {
        overflowing.push_back(text);
        continue;
      }
      texts.push_back(text);
      expected.push_back(e);
      file += text;
      file += random() % 3 == 0 ? "\r\n" : random() % 2 == 0 ? " " : "\t\n";
    }
    TextValueReader reader;
    reader.Open(dir.Write("values.txt", file).c_str());
    ASSERT_TRUE(reader.IsOpen());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      double read = 0.0;
      reader.ReadDouble(read);
      comparison.Check(texts[i], expected[i], read, reader.LastStatus(), "read");
    }
    for (std::size_t i = 0; i < overflowing.size() && i < 100; ++i) {
      TextValueReader single;
      single.Open(dir.Write("overflow.txt", overflowing[i] + "\n").c_str());
      double read = 0.0;
      single.ReadDouble(read);
      comparison.Check(overflowing[i], ByStrtod(overflowing[i]), read, single.LastStatus(), "read");
    }
  }
  EXPECT_EQ(comparison.mismatches(), 0) << "of " << comparison.checked();
  EXPECT_GE(comparison.checked(), long{kChunks} * kChunkSize);
}

}  // namespace
}  // namespace brindlevar
