// The response table: its numbers against scipy's (response_golden.h), the
// phase and group delay where a reference is not needed to know the answer,
// and the CSV text.
#include "response/response_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "response/frequency_response.h"
#include "response_golden.h"
#include "test_kernels.h"

namespace brindlevar {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// scipy evaluates H in double precision, so its own rounding, about
// (M+1) eps sum |h[k]| on H, bounds how well it can be matched near a
// zero; ours is evaluated in long double. The group delay divides by H once
// more.
struct ReferenceRounding {
  double onH;       // absolute, on H
  double onDelayH;  // absolute, on sum k h[k] e^(...)
};

ReferenceRounding RoundingOf(const std::vector<double>& taps) {
  double sum = 0.0;
  double weighted = 0.0;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    sum += std::fabs(taps[k]);
    weighted += static_cast<double>(k) * std::fabs(taps[k]);
  }
  const double steps = static_cast<double>(taps.size());
  return {steps * kEpsilon * sum, steps * kEpsilon * weighted};
}

TEST(ResponseTable, MatchesScipyFreqzAndGroupDelay) {
  for (const testing::ResponseGolden& golden : testing::ResponseGoldens()) {
    SCOPED_TRACE(golden.name);
    const ResponseTable table = ComputeResponseTable(golden.taps, golden.points);
    ASSERT_EQ(table.frequency.size(), golden.points);
    ASSERT_EQ(table.magnitudeDb.size(), golden.points);
    ASSERT_EQ(table.phaseRad.size(), golden.points);
    ASSERT_EQ(table.groupDelaySamples.size(), golden.points);
    const ReferenceRounding rounding = RoundingOf(golden.taps);
    std::size_t compared = 0;
    for (std::size_t j = 0; j < golden.points; ++j) {
      SCOPED_TRACE("f = " + std::to_string(table.frequency[j]));
      const double magnitude = std::pow(10.0, golden.magnitudeDb[j] / 20.0);
      // Away from the zeros: where scipy's H is more than its rounding.
      if (!(golden.magnitudeDb[j] > -200.0) || magnitude < 1e3 * rounding.onH) continue;
      ++compared;
      const double relative = rounding.onH / magnitude;
      EXPECT_NEAR(table.magnitudeDb[j], golden.magnitudeDb[j], 1e-9 + 8.7 * relative);
      EXPECT_NEAR(table.phaseRad[j], golden.phaseRad[j], 1e-9 + relative);
      const double delayRounding =
          (rounding.onDelayH + std::fabs(golden.groupDelay[j]) * rounding.onH) / magnitude;
      EXPECT_NEAR(table.groupDelaySamples[j], golden.groupDelay[j], 1e-9 + delayRounding);
    }
    EXPECT_GT(compared, golden.points / 2);
  }
}

// A symmetric kernel of M+1 taps is e^(-i pi f M) A(f) with A real, so its
// unwrapped phase is -pi f M plus pi for each sign change of A so far (a
// change of sign at a stopband zero is a step of +pi when the frequency step
// is fine enough: pi M / (2 (points - 1)) < pi). A is summed here from the
// taps independently of the code under test.
TEST(ResponseTable, UnwrapsThePhaseAcrossStopbandZeros) {
  const std::uint32_t m = 40;
  const std::vector<double> taps = testing::BlackmanLowPass(m, 0.1);
  const std::size_t points = 257;
  const ResponseTable table = ComputeResponseTable(taps, points);
  const std::size_t centre = m / 2;
  int changes = 0;
  double previous = 0.0;
  for (std::size_t j = 0; j < points; ++j) {
    const double f = table.frequency[j];
    long double amplitude = taps[centre];
    for (std::size_t n = 1; n <= centre; ++n) {
      // f is a multiple of 1/512, so f n is exact.
      const long double cycles = static_cast<long double>(f) * static_cast<long double>(n);
      amplitude +=
          2.0L * taps[centre - n] * std::cos(2.0L * std::numbers::pi_v<long double> * cycles);
    }
    const double a = static_cast<double>(amplitude);
    if (j > 0 && (a < 0.0) != (previous < 0.0)) ++changes;
    previous = a;
    if (std::fabs(a) < 1e-9) continue;  // at a zero the phase is whatever rounding says
    EXPECT_NEAR(table.phaseRad[j], -kPi * f * m + kPi * changes, 1e-9) << "j = " << j;
  }
  EXPECT_GE(changes, 6) << "the stopband has zeros to cross";
}

// h[M-k] = h[k] exactly (the first half mirrored), or with the sign of the
// second half turned over.
std::vector<double> Mirrored(std::vector<double> taps, double sign = 1.0) {
  const std::size_t m = taps.size() - 1;
  for (std::size_t k = 0; 2 * k < m; ++k) taps[m - k] = sign * taps[k];
  if (sign < 0.0 && m % 2 == 0) taps[m / 2] = 0.0;
  return taps;
}

// Exactly symmetric and antisymmetric kernels delay every frequency by M/2,
// and so does the table, beside their zeros and at them too (exact zeros on
// the grid: simple, double and triple ones).
TEST(ResponseTable, GroupDelayOfASymmetricKernelIsHalfItsLength) {
  struct Case {
    const char* name;
    std::vector<double> taps;
  };
  const Case cases[] = {
      {"blackman lowpass M=40", Mirrored(testing::BlackmanLowPass(40, 0.1))},
      {"blackman lowpass M=300", Mirrored(testing::BlackmanLowPass(300, 0.2))},
      {"blackman lowpass M=19, centre between taps", Mirrored(testing::BlackmanLowPass(19, 0.3))},
      {"antisymmetric M=24", Mirrored(testing::BlackmanLowPass(24, 0.2), -1.0)},
      {"antisymmetric M=25", Mirrored(testing::BlackmanLowPass(25, 0.2), -1.0)},
      {"[1 1]: simple zero at 0.5", {1.0, 1.0}},
      {"[1 2 1]: double zero at 0.5", {0.25, 0.5, 0.25}},
      {"[1 0 -1]: zeros at 0 and 0.5", {1.0, 0.0, -1.0}},
      {"[1 -3 3 -1]: triple zero at 0", {1.0, -3.0, 3.0, -1.0}},
      {"one tap", {0.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t points : {std::size_t{129}, std::size_t{2000}}) {
      const ResponseTable table = ComputeResponseTable(c.taps, points);
      const double half = static_cast<double>(c.taps.size() - 1) / 2.0;
      for (std::size_t j = 0; j < table.frequency.size(); ++j) {
        ASSERT_EQ(table.groupDelaySamples[j], half) << "f = " << table.frequency[j];
      }
    }
  }
}

TEST(ResponseTable, AKernelOfZerosHasNoDelayOrPhase) {
  const ResponseTable table = ComputeResponseTable(std::vector<double>(5, 0.0), 9);
  for (std::size_t j = 0; j < 9; ++j) {
    EXPECT_EQ(table.magnitudeDb[j], kMagnitudeFloorDb);
    EXPECT_EQ(table.phaseRad[j], 0.0);
    EXPECT_TRUE(std::isnan(table.groupDelaySamples[j]));
  }
}

// The table's magnitude is the plot's, to the bit.
TEST(ResponseTable, MagnitudeIsTheSameAsThePlots) {
  const testing::BandKernels k = testing::MakeBandKernels(120, 0.2, 0.05);
  for (const std::vector<double>* taps : {&k.lowPass, &k.highPass, &k.bandPass}) {
    for (std::size_t points : {std::size_t{1}, std::size_t{2}, std::size_t{300}}) {
      EXPECT_EQ(ComputeResponseTable(*taps, points).magnitudeDb,
                MagnitudeResponseDb(*taps, points));
    }
  }
}

TEST(ResponseTableText, WritesAHeaderAndOneRowPerFrequency) {
  const ResponseTable table{{0.0, 0.25, 0.5},
                            {0.0, -3.0102999566398116, kMagnitudeFloorDb},
                            {0.0, -0.7853981633974483, 1e-5},
                            {0.5, 0.5, std::numeric_limits<double>::quiet_NaN()}};
  struct Case {
    std::optional<double> rate;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt,
       "kernel,frequency,magnitude_db,phase_rad,group_delay_samples\n"
       "k.txt,0,0,0,0.5\n"
       "k.txt,0.25,-3.0102999566398116,-0.7853981633974483,0.5\n"
       "k.txt,0.5,-400,1e-05,nan\n"},
      {8000.0,
       "kernel,frequency,magnitude_db,phase_rad,group_delay_samples\n"
       "k.txt,0,0,0,0.5\n"
       "k.txt,2000,-3.0102999566398116,-0.7853981633974483,0.5\n"
       "k.txt,4000,-400,1e-05,nan\n"},
  };
  for (const Case& c : cases) {
    std::string text = ResponseTableHeader();
    AppendResponseTableRows(text, "k.txt", table, c.rate);
    EXPECT_EQ(text, c.text);
  }
}

// Every number is the shortest text that reads back to the same double.
TEST(ResponseTableText, NumbersReadBackExactly) {
  const ResponseTable table = ComputeResponseTable(testing::BlackmanLowPass(60, 0.13), 1000);
  std::string text;
  AppendResponseTableRows(text, "k", table, std::nullopt);
  std::vector<double> values;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find_first_of(",\n", at);
    if (text.compare(at, end - at, "k") != 0)
      values.push_back(std::stod(text.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(values.size(), 4 * table.frequency.size());
  for (std::size_t j = 0; j < table.frequency.size(); ++j) {
    EXPECT_EQ(values[4 * j], table.frequency[j]);
    EXPECT_EQ(values[4 * j + 1], table.magnitudeDb[j]);
    EXPECT_EQ(values[4 * j + 2], table.phaseRad[j]);
    EXPECT_EQ(values[4 * j + 3], table.groupDelaySamples[j]);
  }
}

TEST(ResponseTableText, QuotesNamesThatCsvWouldSplit) {
  struct Case {
    std::string name;
    std::string field;
  };
  const Case cases[] = {
      {"kernels/LowPass.txt", "kernels/LowPass.txt"},
      {"a,b.txt", "\"a,b.txt\""},
      {"say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r.txt", "\"cr\r.txt\""},
      {"caf\xc3\xa9 'x'.txt", "caf\xc3\xa9 'x'.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.name), c.field) << c.name;
}

}  // namespace
}  // namespace brindlevar
