/*
 * Checks what each layout rule makes of small text inputs: the samples delivered, the error that
 * ends the read, or the note about ignored text. Each case is written to a file and opened by a
 * TextValueReader, from which a SampleSource takes blocks until one fails or comes back empty. The
 * count is passed in separately, so line numbers in the messages start at the first sample line.
 */
#include "stream/sample_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brindlevar {
namespace {

struct Case {
  const char* name;
  SampleLayout layout;
  const char* content;  // the input after its count line, if any
  // N, the index of the last sample: 2 means that x[0] to x[2] are due. Without it the signal runs
  // to the end of the file.
  std::optional<std::uint32_t> count;
  std::vector<double> samples;  // delivered when the read succeeds
  const char* error;            // empty: the read succeeds
  const char* note;             // kIgnoreAfterLast: what Note() says
};

constexpr SampleLayout kStrict = SampleLayout::kOneSamplePerLine;
constexpr SampleLayout kLoose = SampleLayout::kIgnoreAfterLast;

// Reads the whole input in blocks of two samples, so that the check after
// x[N] also runs when x[N] ends a block.
TEST(SampleSourceTest, LayoutRules) {
  const Case cases[] = {
      {"StrictOnePerLine", kStrict, "1\n2\n3\n", 2, {1, 2, 3}, "", ""},
      {"StrictNoCount", kStrict, "1\r2\r\n3", std::nullopt, {1, 2, 3}, "", ""},
      {"StrictTwoColumns",
       kStrict,
       "0 1\n0.000125 2\n",
       std::nullopt,
       {},
       "x.txt: line 1: more "
       "than one number on the line; the input has one sample per line",
       ""},
      {"StrictValuesAfterLast",
       kStrict,
       "0.000125\n0.00025\n",
       0,
       {},
       "x.txt: N is 0 but values follow x[0] on line 2; without a count line use --no-count",
       ""},
      {"StrictTextAfterLast",
       kStrict,
       "1\n2\nend\n",
       1,
       {},
       "x.txt: line 3: value after x[1] 'end' is not a number",
       ""},
      {"StrictBlankAfterLast", kStrict, "1\n2\n \n\n", 1, {1, 2}, "", ""},
      {"StrictTooFew",
       kStrict,
       "1\n",
       1,
       {},
       "x.txt: holds 1 samples, but its count line says N = 1, that is 2 samples",
       ""},
      {"LooseSpacing", kLoose, "1 2\n3\n", 2, {1, 2, 3}, "", ""},
      {"LooseValuesAfterLast",
       kLoose,
       "1\n2\n3\n",
       1,
       {1, 2},
       "",
       "x.txt: N is 1 but values follow x[1] on line 3; it is ignored"},
      {"LooseTextAfterLast",
       kLoose,
       "1\n2 # end\n",
       1,
       {1, 2},
       "",
       "x.txt: N is 1 but text follows x[1] on line 2; it is ignored"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextValueReader reader;
    reader.Open(dir.Write("x.txt", c.content).c_str());
    // The messages show the name given here, not the path that was opened, so the expected texts
    // do not depend on the temporary folder.
    SampleSource source(reader, "x.txt", c.count, c.layout);
    std::vector<double> samples;
    std::string error;
    for (;;) {
      SampleBlock block;
      const Outcome o = source.Read(block, 2);
      if (!o.ok) {
        error = o.message;
        break;
      }
      // Success without samples is the end of the input, and the only way out of the loop besides
      // an error.
      if (block.samples.empty()) break;
      samples.insert(samples.end(), block.samples.begin(), block.samples.end());
    }
    EXPECT_EQ(error, c.error);
    // Blocks read before an error may already have delivered samples, so these are compared only
    // after a full read.
    if (error.empty()) {
      EXPECT_EQ(samples, c.samples);
    }
    // Asked for after the read has ended, since the text behind the last sample must have been met
    // first; it stays empty in the strict cases, even those that fail.
    EXPECT_EQ(source.Note(), c.note);
  }
}

}  // namespace
}  // namespace brindlevar
