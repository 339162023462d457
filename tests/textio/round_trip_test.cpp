// What the writer writes is the C library's %.6g text with a three-digit
// exponent, and the reader reads it back as the value rounded to six
// significant digits, exactly as the C library converts the same text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/reference_text.h"
#include "support/temp_dir.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {
namespace {

using testing::TempDir;
using testing::WidenedPrintfG6;

#ifdef BRINDLEVAR_SLOW_TESTS
constexpr int kCount = 3'000'000;
#else
constexpr int kCount = 200'000;
#endif

std::vector<double> SampleValues() {
  std::mt19937_64 random(424242);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> values;
  values.reserve(kCount);
  while (values.size() < static_cast<std::size_t>(kCount)) {
    switch (values.size() % 3) {
      case 0: {  // any finite double
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v)) values.push_back(v);
        break;
      }
      case 1:  // samples and coefficients as the filters produce them
        values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 16) - 10));
        break;
      default:  // whole numbers
        values.push_back(
            static_cast<double>(static_cast<std::int64_t>(random() % 20'000'000) - 10'000'000));
        break;
    }
  }
  return values;
}

// The value rounded to six significant digits, as a double.
double RoundedToSixDigits(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5e", v);
  return std::strtod(text, nullptr);
}

TEST(RoundTripTest, WriterWritesSixDigitsAndReaderReadsThemBack) {
  TempDir dir;
  const std::string path = dir.File("values.txt");
  const std::vector<double> values = SampleValues();
  {
    TextValueWriter writer;
    writer.SetBuffered(true);
    writer.Open(path.c_str());
    writer.WriteUnsigned(static_cast<std::uint32_t>(values.size()));
    for (double v : values) writer.WriteDouble(v);
    writer.Close();
    ASSERT_FALSE(writer.Failed());
  }

  // The file: one value per line, each ended by CR LF, nothing else.
  const std::string bytes = TempDir::Read(path);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), values.size() + 1);

  TextValueReader reader;
  reader.Open(path.c_str());
  std::uint32_t count = 0;
  reader.ReadLineAsUnsigned(count);
  ASSERT_EQ(count, values.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    double read = 0.0;
    reader.ReadDouble(read);
    const std::string& text = lines[i + 1];
    const double expected = RoundedToSixDigits(values[i]);
    if ((text != WidenedPrintfG6(values[i]) ||
         std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(expected) ||
         std::bit_cast<std::uint64_t>(read) !=
             std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr))) &&
        ++mismatches <= 20) {
      ADD_FAILURE() << "line " << i + 2 << " '" << text << "' for " << values[i] << ": read "
                    << read;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(reader.Failed());
  double after = 9.0;
  reader.ReadDouble(after);
  EXPECT_EQ(after, 9.0);
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace brindlevar
