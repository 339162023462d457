// NumPy array files against the bytes numpy itself writes (npy_golden.h).
#include <gtest/gtest.h>

#include <cstring>

#include "npy_golden.h"
#include "signal_files.h"
#include "signalio/npy_header.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

using testing::NpyGolden;
using testing::NpyGoldens;

// Here the frame count is in the request before the writer is opened, so the header can be
// complete from the start. The next test leaves it out and expects the same kind of result.
TEST(NpyFile, TheWriterWritesTheBytesOfNumpySave) {
  testing::TempDir dir;
  for (const NpyGolden& golden : NpyGoldens()) {
    // The remaining samples serve the reading test below; the writer is not expected to reproduce
    // their bytes.
    if (!golden.savedByNumpy) continue;
    OutputRequest request;
    request.format = SignalFormat::kNpy;
    request.type = golden.doubles ? SampleType::kDouble : SampleType::kFloat;
    request.channels = golden.channels;
    request.frames = golden.frames;
    const std::string path = dir.File(std::string(golden.name) + ".npy");
    ASSERT_TRUE(testing::WriteSignal(path, request, golden.values).ok) << golden.name;
    EXPECT_EQ(testing::ReadFile(path), golden.bytes) << golden.name;
  }
}

TEST(NpyFile, AHeaderWrittenBeforeTheFramesAreKnownIsCompletedInPlace) {
  testing::TempDir dir;
  // The first sample is the 1-D array of six doubles, which EditedHeader and the size tests below
  // build on as well. Putting another sample first would break them.
  const NpyGolden& golden = NpyGoldens()[0];
  OutputRequest request;
  request.format = SignalFormat::kNpy;
  request.type = SampleType::kDouble;
  const std::string path = dir.File("later.npy");
  // The request names no frame count, so the shape (6,) is settled only once the values have been
  // written and WriteSignal has called Finish. Equal bytes mean that the late count also leaves
  // the padding and the header's length as numpy has them.
  ASSERT_TRUE(testing::WriteSignal(path, request, golden.values).ok);
  EXPECT_EQ(testing::ReadFile(path), golden.bytes);
}

// Runs over the whole list, including samples the writer test skips. Values arrive as doubles even
// when the file holds floats, so info.type is checked separately. The comparison is by memory
// because == takes -0.0 and 0.0 for equal.
TEST(NpyFile, TheReaderGivesNumpysValuesInEveryVersionAndShape) {
  testing::TempDir dir;
  for (const NpyGolden& golden : NpyGoldens()) {
    const std::string path =
        dir.Write(std::string(golden.name) + ".npy", std::string(golden.bytes));
    const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kNpy});
    ASSERT_TRUE(read.outcome.ok) << golden.name << ": " << read.outcome.message;
    EXPECT_EQ(read.info.channels, golden.channels) << golden.name;
    EXPECT_EQ(read.info.frames, golden.frames) << golden.name;
    EXPECT_EQ(read.info.type, golden.doubles ? SampleType::kDouble : SampleType::kFloat);
    ASSERT_EQ(read.values.size(), golden.values.size()) << golden.name;
    for (std::size_t i = 0; i < read.values.size(); ++i) {
      // Bit for bit: -0.0 and subnormal floats included.
      EXPECT_EQ(std::memcmp(&read.values[i], &golden.values[i], sizeof(double)), 0)
          << golden.name << " value " << i << ": " << read.values[i];
    }
  }
}

// numpy.save's header for a 1-D '<f8' array of 6 values, with `from`
// replaced by `to`.
std::string EditedHeader(const std::string& from, const std::string& to) {
  std::string bytes(NpyGoldens()[0].bytes);
  const std::size_t at = bytes.find(from);
  // An empty result says that the text to replace was not found. The caller asserts against it, so
  // a mistyped case cannot pass unnoticed as an unedited header.
  if (at == std::string::npos) return "";
  bytes.replace(at, from.size(), to);
  // The dictionary's length changed: pad or trim the spaces before its line feed.
  const std::size_t end = bytes.find('\n');
  // The total size has to stay the same, because the header states its own length ahead of the
  // dictionary. Turning (6,) into (1, 2, 3) adds five characters, so the five before the line feed
  // are erased. They must be padding, which limits how much longer a replacement may be.
  if (bytes.size() > NpyGoldens()[0].bytes.size()) {
    bytes.erase(end - (bytes.size() - NpyGoldens()[0].bytes.size()),
                bytes.size() - NpyGoldens()[0].bytes.size());
  } else {
    // A shorter text is filled up with spaces: () in place of (6,) needs two. With equal lengths
    // nothing is inserted.
    bytes.insert(end, NpyGoldens()[0].bytes.size() - bytes.size(), ' ');
  }
  return bytes;
}

TEST(NpyFile, AHeaderTheToolDoesNotReadIsRefusedSayingWhatItHolds) {
  // Several cases differ in one detail that decides the message. 18446744073709551615 still fits
  // 64 bits and fails when multiplied by the two channels, while one more no longer parses as a
  // value. The channel limit is tried with zero frames, so that the size in bytes cannot be the
  // reason for refusal. (6) without a comma is a number in Python, not a tuple. The version case
  // passes its length, since a C string would end at the zero byte.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"int16", EditedHeader("'<f8'", "'<i2'"),
       "dtype '<i2' is not read; the tool reads '<f4' and '<f8'"},
      {"big-endian", EditedHeader("'<f8'", "'>f8'"), "dtype '>f8' is not read"},
      {"structured", EditedHeader("'<f8'", "[('a', '<f8')]"), "dtype: not a plain type"},
      {"3-D", EditedHeader("(6,)", "(1, 2, 3)"), "shape (1, 2, 3): the tool reads 1-D arrays"},
      {"scalar", EditedHeader("(6,)", "()"), "shape (): the tool reads 1-D arrays"},
      {"no channels", EditedHeader("(6,)", "(6, 0)"), "shape (6, 0): no channels"},
      {"Fortran",
       EditedHeader("'fortran_order': False, 'shape': (6,)",
                    "'fortran_order': True, 'shape': (3, 2)"),
       "in Fortran order"},
      {"no tuple", EditedHeader("(6,)", "(6)"), "expected a value for 'shape'"},
      {"unknown key", EditedHeader("'fortran_order'", "'fortran_ordre'"),
       "header byte 43: the key 'fortran_ordre' is not one numpy writes; the tool reads 'descr', "
       "'fortran_order' and 'shape'"},
      {"key twice", EditedHeader("'fortran_order': False", "'descr': '<f8'"),
       "'descr' is given twice"},
      {"missing key", EditedHeader("'fortran_order': False, ", ""), "lacks one of"},
      {"not a dictionary", EditedHeader("{", "["), "header: not a dictionary"},
      {"text after", EditedHeader(", }", ", } x"), "text after the dictionary"},
      {"huge shape", EditedHeader("(6,)", "(18446744073709551615, 2)"),
       "more bytes than a file can hold"},
      {"channels beyond the limit", EditedHeader("(6,)", "(0, 2147483648)"),
       "shape (0, 2147483648): 2147483648 channels: the tool reads at most 1024 channels"},
      {"long dtype", EditedHeader("'<f8'", "'" + std::string(30, 'x') + "'"),
       "dtype 'xxxxxxxxxxxxxxxxxxxxxxxx\u2026' (30 characters) is not read"},
      {"beyond 64 bits", EditedHeader("(6,)", "(18446744073709551616,)"),
       "expected a value for 'shape'"},
      {"magic", "\x93NUMPZ\x01", "not a NumPy file"},
      {"version", std::string("\x93NUMPY\x04\x00", 8), "version 4.0 is not read"},
      {"cut in the magic", "\x93NUM", "ends inside its header"},
      {"cut in the dictionary", std::string(NpyGoldens()[0].bytes.substr(0, 40)),
       "ends inside its header"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.what;
    NpyHeader header;
    // The parser takes the bytes directly, so its errors carry no file name and ExpectReadFails,
    // which demands one, does not fit.
    const std::string error = ParseNpyHeader(c.bytes, header);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(NpyFile, DataThatDisagreesWithTheShapeIsRefusedNamingBoth) {
  testing::TempDir dir;
  const std::string whole(NpyGoldens()[0].bytes);
  // Six doubles need 48 bytes. Dropping the last value leaves 40, and one stray byte makes 49; too
  // much data is refused just as too little is.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"short", whole.substr(0, whole.size() - 8),
       "its header's shape (6,) needs 48 bytes of samples, but 40 bytes follow the header"},
      {"long", whole + "x", "needs 48 bytes of samples, but 49 bytes follow"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("bad.npy", c.bytes);
    SCOPED_TRACE(c.what);
    testing::ExpectReadFails({path, SignalFormat::kNpy}, c.message);
  }
}

TEST(NpyFile, AStreamOfUnknownLengthCannotTakeANumpyHeader) {
  int pipeEnds[2];
  // A pipe cannot seek back, so a header could not be completed there as it is in a file.
  ASSERT_EQ(pipe(pipeEnds), 0);
  OutputRequest request;
  request.fd = pipeEnds[1];
  request.name = "standard output";
  request.format = SignalFormat::kNpy;
  request.type = SampleType::kDouble;
  std::unique_ptr<SignalWriter> writer;
  const Outcome outcome = OpenSignalWriter(request, writer);
  EXPECT_FALSE(outcome.ok);
  // The failure is marked as one of usage: the request itself cannot be met, and nothing has been
  // written yet.
  EXPECT_TRUE(outcome.usage);
  EXPECT_NE(outcome.message.find("needs its number of frames up front"), std::string::npos);
  // Whoever puts a descriptor into the request closes it, as WriteSignal does too.
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace brindlevar
