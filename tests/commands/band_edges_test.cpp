// Kernels from band edges as users state them (--pass and --stop, several
// bands with gains and weights, every method) and from the default
// requirements, run as the built tool: each kernel's response is computed
// here on a grid far denser than the tool's, and the requirements and each
// figure the report prints are held against it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "commands/kernel_words.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/value_file.h"

namespace brindlevar::testing {
namespace {

using Args = std::vector<std::string>;

struct ExpectedBand {
  double lower;  // cycles per sample
  double upper;
  double gain;  // 0: a stop band
};

// How far the band's worst point on a grid of 64 points per 1/(M+1) lies
// from what it wants: the largest |dB| from the gain (pass band), or the
// smallest attenuation (stop band).
double GridWorst(const std::vector<double>& taps, const ExpectedBand& band) {
  const double step = 1.0 / (64.0 * static_cast<double>(taps.size()));
  const auto points = static_cast<std::size_t>(std::ceil((band.upper - band.lower) / step));
  double worst = band.gain > 0.0 ? 0.0 : INFINITY;
  for (std::size_t j = 0; j <= points; ++j) {
    const double f = std::min(band.upper, band.lower + static_cast<double>(j) * step);
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      sum += taps[k] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(k));
    }
    const double db = 20.0 * std::log10(std::abs(sum) / (band.gain > 0.0 ? band.gain : 1.0));
    worst = band.gain > 0.0 ? std::max(worst, std::abs(db)) : std::min(worst, -db);
  }
  return worst;
}

// The number after `label` on the report's line that starts with `start`.
double ReportFigure(const std::string& report, const std::string& start, const char* label) {
  const std::size_t line = report.find("\n" + start);
  EXPECT_NE(line, std::string::npos) << "no line '" << start << "' in:\n" << report;
  if (line == std::string::npos) return NAN;
  const std::size_t at = report.find(label, line);
  EXPECT_NE(at, std::string::npos) << report;
  return at == std::string::npos ? NAN
                                 : std::strtod(report.c_str() + at + std::strlen(label), nullptr);
}

// A figure the report gives "at most" (deviation) or "at least"
// (attenuation) is the response's own extreme, its six digits rounded the
// safe way: the dense grid never goes beyond it, and comes within a few
// thousandths of a dB of it.
void ExpectTrueFigure(double reported, double grid, bool atMost) {
  EXPECT_LE(atMost ? grid - reported : reported - grid, 1e-9) << "reported " << reported;
  EXPECT_LE(std::abs(grid - reported), 0.01 + 0.001 * std::abs(reported))
      << "reported " << reported;
}

struct DesignCase {
  Args args;  // after "design"
  std::vector<ExpectedBand> bands;
  // The report's line for each band as typed; empty: the type's bands.
  std::vector<std::string> typed;
  double attenuationDb;  // required; 0: a given length
  double rippleDb;       // required; 0: none
  std::string says;      // a further text of the report
};

TEST(BandEdgesTest, DesignsFromStatedEdgesMeetThemOnADenseGrid) {
  const DesignCase cases[] = {
      {{"lowpass", "--pass", "0:1kHz", "--stop", "1.2kHz:", "--rate", "10000", "--attenuation",
        "80", "--ripple", "0.1"},
       {{0.0, 0.1, 1.0}, {0.12, 0.5, 0.0}},
       {"pass 0:1kHz (0 Hz to 1000 Hz)", "stop 1.2kHz: (1200 Hz to 5000 Hz)"},
       80.0,
       0.1,
       "method: window kaiser:"},
      {{"bandpass", "--stop", "0:0.1", "--pass", "0.14:0.3", "--stop", "0.32:0.5", "--attenuation",
        "50"},
       {{0.0, 0.1, 0.0}, {0.14, 0.3, 1.0}, {0.32, 0.5, 0.0}},
       {"stop 0:0.1", "pass 0.14:0.3", "stop 0.32:0.5"},
       50.0,
       0.0,
       "narrowest transition 0.02,"},
      {{"bandpass", "--stop", ":0.1", "--pass", "0.14:0.3", "--stop", "0.36:", "--attenuation",
        "60", "--ripple", "0.5", "--design", "equiripple"},
       {{0.0, 0.1, 0.0}, {0.14, 0.3, 1.0}, {0.36, 0.5, 0.0}},
       {"stop :0.1", "pass 0.14:0.3", "stop 0.36:"},
       60.0,
       0.5,
       "method: equiripple"},
      {{"highpass", "--stop", "0:0.2", "--pass", "0.26:0.5", "--attenuation", "50", "--design",
        "least-squares"},
       {{0.0, 0.2, 0.0}, {0.26, 0.5, 1.0}},
       {"stop 0:0.2", "pass 0.26:0.5"},
       50.0,
       0.0,
       "method: least-squares"},
      {{"multiband", "--pass", "0:0.1", "--stop", "0.15:0.25", "--pass", "0.3:0.5@0.5",
        "--attenuation", "50", "--ripple", "1", "--design", "equiripple"},
       {{0.0, 0.1, 1.0}, {0.15, 0.25, 0.0}, {0.3, 0.5, 0.5}},
       {"pass 0:0.1", "stop 0.15:0.25", "pass 0.3:0.5@0.5"},
       50.0,
       1.0,
       "from a gain of 0.5"},
      {{"bandpass", "--stop", "0:0.1/4", "--pass", "0.15:0.25", "--stop", "0.3:0.5",
        "--attenuation", "40", "--design", "least-squares"},
       {{0.0, 0.1, 0.0}, {0.15, 0.25, 1.0}, {0.3, 0.5, 0.0}},
       {"stop 0:0.1/4", "pass 0.15:0.25", "stop 0.3:0.5"},
       40.0,
       0.0,
       "met"},
      {{"multiband", "--length", "60", "--pass", "0:0.1", "--stop", "0.15:0.3", "--pass",
        "0.35:0.5", "--design", "equiripple"},
       {{0.0, 0.1, 1.0}, {0.15, 0.3, 0.0}, {0.35, 0.5, 1.0}},
       {"pass 0:0.1", "stop 0.15:0.3", "pass 0.35:0.5"},
       0.0,
       0.0,
       "taps: 61"},
      // The defaults: a quarter of the widest transition the cutoffs
      // allow, and 80 dB.
      {{"lowpass", "--cutoff", "0.2"},
       {{0.0, 0.15, 1.0}, {0.25, 0.5, 0.0}},
       {},
       80.0,
       0.0,
       "requirements: transition 0.1 (default), attenuation 80 dB (default): met"},
      {{"bandpass", "--band", "300Hz:3400Hz", "--rate", "8000", "--design", "equiripple"},
       {{0.0, 225.0 / 8000, 0.0}, {375.0 / 8000, 3325.0 / 8000, 1.0}, {3475.0 / 8000, 0.5, 0.0}},
       {},
       80.0,
       0.0,
       "requirements: transition 150 Hz (default), attenuation 80 dB (default): met"},
  };
  for (const DesignCase& c : cases) {
    std::string line = "design";
    for (const std::string& word : c.args) line += " " + word;
    SCOPED_TRACE(line);
    TempDir dir;
    Args args = {"design"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--digits", "17", "--report", "-o", "k.txt"});
    const ToolResult result = RunTool(dir.path(), args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string report = "\n" + result.err;
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    const std::vector<double> taps = ReadValues(dir.path() / "k.txt");
    ASSERT_GT(taps.size(), 2u);
    double passWorst = 0.0;
    double stopWorst = INFINITY;
    for (std::size_t i = 0; i < c.bands.size(); ++i) {
      const ExpectedBand& band = c.bands[i];
      const double worst = GridWorst(taps, band);
      const bool pass = band.gain > 0.0;
      if (pass) {
        passWorst = std::max(passWorst, worst);
        if (c.rippleDb > 0.0) {
          EXPECT_LE(worst, c.rippleDb) << "band " << i;
        }
      } else {
        stopWorst = std::min(stopWorst, worst);
        EXPECT_GE(worst, c.attenuationDb) << "band " << i;
      }
      if (i < c.typed.size()) {
        ExpectTrueFigure(
            ReportFigure(report, "  " + c.typed[i], pass ? "deviation " : "attenuation "), worst,
            pass);
      }
    }
    ExpectTrueFigure(ReportFigure(report, "passband deviation", ": "), passWorst, true);
    ExpectTrueFigure(ReportFigure(report, "stopband attenuation", ": "), stopWorst, false);
  }
}

// Edges placed symmetrically about a cutoff state the same requirements as
// the cutoff and its transition: the same kernel, tap for tap.
TEST(BandEdgesTest, SymmetricEdgesDesignWhatTheCutoffAndTransitionDesign) {
  const struct {
    Args centred;
    Args edges;
  } cases[] = {
      {{"lowpass", "--cutoff", "0.2", "--transition", "0.04", "--attenuation", "60"},
       {"lowpass", "--pass", "0:0.18", "--stop", "0.22:0.5", "--attenuation", "60"}},
      {{"bandstop", "--band", "0.15:0.35", "--transition", "0.0625", "--attenuation", "40",
        "--design", "equiripple"},
       {"bandstop", "--pass", ":0.11875", "--stop", "0.18125:0.31875", "--pass",
        "0.38125:", "--attenuation", "40", "--design", "equiripple"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edges[0]);
    TempDir dir;
    for (const auto& [words, file] :
         {std::pair{&c.centred, "a.txt"}, std::pair{&c.edges, "b.txt"}}) {
      Args args = {"design"};
      args.insert(args.end(), words->begin(), words->end());
      args.insert(args.end(), {"--digits", "17", "-o", file});
      const ToolResult result = RunTool(dir.path(), args);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
    }
    EXPECT_EQ(ReadValues(dir.path() / "a.txt"), ReadValues(dir.path() / "b.txt"));
  }
}

// `filter TYPE` with no length and no requirements designs for the
// defaults and says what it chose: a tone in the band comes through, one in
// the stop band below it does not.
TEST(BandEdgesTest, FilterWithoutALengthDesignsForTheDefaults) {
  TempDir dir;
  const int rate = 8000;
  const int frames = 4000;
  std::vector<double> wave;
  for (int n = 0; n < frames; ++n) {
    wave.push_back(0.4 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate) +
                   0.4 * std::sin(2.0 * std::numbers::pi * 100.0 * n / rate));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
  SNDFILE* in = sf_open((dir.path() / "a.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
  sf_writef_double(in, wave.data(), frames);
  sf_close(in);

  const ToolResult result = RunTool(dir.path(), {"filter", "bandpass", "--band", "300Hz:3400Hz",
                                                 "--align", "-i", "a.wav", "-o", "b.wav"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("brindlevar: warning: no --length: designed for the default "
                            "attenuation 80 dB, transition 150 Hz"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  // Edges in Hz take the input's rate too, and a transition the edges give
  // leaves only the attenuation to its default.
  const ToolResult edges = RunTool(dir.path(), {"filter", "lowpass", "--pass", ":1.2kHz", "--stop",
                                                "1.5kHz:", "-i", "a.wav", "-o", "c.wav"});
  ASSERT_EQ(edges.exitStatus, 0) << edges.err;
  EXPECT_NE(edges.err.find("designed for the default attenuation 80 dB, "), std::string::npos)
      << edges.err;
  EXPECT_EQ(edges.err.find("transition"), std::string::npos) << edges.err;

  SF_INFO outInfo{};
  SNDFILE* out = sf_open((dir.path() / "b.wav").c_str(), SFM_READ, &outInfo);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  std::vector<double> filtered(static_cast<std::size_t>(outInfo.frames));
  sf_readf_double(out, filtered.data(), outInfo.frames);
  sf_close(out);
  ASSERT_EQ(filtered.size(), wave.size());
  // Away from the ends, where the kernel (under 300 taps) sees the whole
  // tone: the 1 kHz tone alone, its 100 Hz neighbour 80 dB down.
  double largest = 0.0;
  for (std::size_t n = 1000; n < 3000; ++n) {
    const double tone =
        0.4 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / rate);
    largest = std::max(largest, std::abs(filtered[n] - tone));
  }
  EXPECT_LT(largest, 1e-3);
}

// One band's text: its edges in cycles per sample, its gain and weight, or
// the one-line message that names the option and the text.
TEST(BandEdgesTest, ReadsEachBandOrSaysWhatIsWrong) {
  const RateSource none{};
  const RateSource input{0.0, 8000.0};
  const RateSource commandLine{8000.0, 0.0};
  const struct {
    bool pass;
    const char* text;
    RateSource rate;
    RequirementBand band;  // when error is empty
    const char* error;
  } cases[] = {
      {true, "0:0.1", none, {0.0, 0.1, 1.0, 1.0}, ""},
      {true, ":1kHz", input, {0.0, 0.125, 1.0, 1.0}, ""},
      {false, "1200:", commandLine, {0.15, 0.5, 0.0, 1.0}, ""},
      {true, "0.1:0.2@0.5/10", none, {0.1, 0.2, 0.5, 10.0}, ""},
      {false, "0.1:0.2/4", none, {0.1, 0.2, 0.0, 4.0}, ""},
      {true, "0:0.5", none, {0.0, 0.5, 1.0, 1.0}, ""},
      {false, "0.1:0.2@2", none, {}, "--stop '0.1:0.2@2': a stop band's gain is 0"},
      {true, "0.2:0.1", none, {}, "--pass '0.2:0.1': LOW must be below HIGH"},
      {true, "0.1:0.1", none, {}, "--pass '0.1:0.1': LOW must be below HIGH"},
      {true, "0.1", none, {}, "--pass '0.1' is not LOW:HIGH[@GAIN][/WEIGHT]"},
      {false, "0.1", none, {}, "--stop '0.1' is not LOW:HIGH[/WEIGHT]"},
      {true,
       "0:0.6",
       none,
       {},
       "--pass '0:0.6': HIGH '0.6' is out of range: it must lie from 0 to 0.5"},
      {true, "-0.1:0.1", none, {}, "--pass '-0.1:0.1': LOW '-0.1' is out of range"},
      {false,
       "0.2:0.6/3",
       none,
       {},
       "--stop '0.2:0.6/3': HIGH '0.6' is out of range: it must lie from 0 to 0.5 (cycles per "
       "sample; half the rate); for frequencies in Hz write the unit, as in --stop "
       "'0.2Hz:0.6Hz' (an audio input gives the rate)"},
      {true, "0:5kHz", input, {}, "HIGH '5kHz' is out of range: it must lie from 0 to 4000 Hz"},
      {true, "0:1kHz", none, {}, "HIGH '1kHz' is in Hz, but no sampling rate is known"},
      {true, "0:0.1@0", none, {}, "--pass '0:0.1@0': the gain '0' is not a number above 0"},
      {true, "0:0.1@x", none, {}, "the gain 'x' is not a number above 0"},
      {false, "0:0.1/-1", none, {}, "--stop '0:0.1/-1': the weight '-1' is not a number above 0"},
      {false,
       "0:0.1/1e7",
       none,
       {},
       "the weight '1e7' is not a number above 0 and at most 1000000"},
      {true, "a:0.1", none, {}, "--pass 'a:0.1': LOW 'a' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RequirementBand band{};
    const Outcome outcome = ResolveBand(c.pass, c.text, c.rate, band);
    if (*c.error == '\0') {
      ASSERT_TRUE(outcome.ok) << outcome.message;
      EXPECT_DOUBLE_EQ(band.lower, c.band.lower);
      EXPECT_DOUBLE_EQ(band.upper, c.band.upper);
      EXPECT_EQ(band.gain, c.band.gain);
      EXPECT_EQ(band.weight, c.band.weight);
    } else {
      EXPECT_FALSE(outcome.ok);
      EXPECT_TRUE(outcome.usage);
      EXPECT_NE(outcome.message.find(c.error), std::string::npos) << outcome.message;
    }
  }
}

}  // namespace
}  // namespace brindlevar::testing
