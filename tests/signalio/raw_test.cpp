/*
 * Checks headerless sample files of 4-byte and 8-byte floating point numbers. Since such a file
 * says nothing about its layout, each request has to carry the format and, beyond the default, the
 * number of channels. Values are stored frame by frame with the channels interleaved, and the
 * tests build or compare that layout through Bytes. They cover the way through both widths,
 * clipping on the way to float, seeking, and the refusal of incomplete or non-finite data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "signal_files.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

// Copies the doubles as they lie in memory, so the bytes are in the order of the machine running
// the test. The explicit length keeps the zero bytes inside them.
std::string Bytes(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

TEST(RawFile, FramesOfInterleavedChannelsGoThroughBothWidths) {
  testing::TempDir dir;
  // With three channels these are two frames. 1e-310 is too small for a float and comes back as 0
  // from the narrow format.
  const std::vector<double> values = {0.5, -1, 1e-310, 3, -0.0, 6.25};
  for (const SignalFormat format : {SignalFormat::kF32, SignalFormat::kF64}) {
    OutputRequest request;
    request.format = format;
    request.type = format == SignalFormat::kF32 ? SampleType::kFloat : SampleType::kDouble;
    request.channels = 3;
    const std::string path = dir.File(std::string("x.") + FormatName(format));
    ASSERT_TRUE(testing::WriteSignal(path, request, values).ok);
    EXPECT_EQ(testing::ReadFile(path).size(),
              values.size() * (format == SignalFormat::kF32 ? 4 : 8));
    InputRequest in{path, format, 3};
    // Blocks of one frame make the reader continue across calls, and the places have to run on
    // from 1 to 2.
    const testing::ReadSignal read = testing::ReadWholeSignal(in, 1);
    ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
    EXPECT_EQ(read.info.frames, 2u);
    EXPECT_EQ(read.places, (std::vector<std::uint64_t>{1, 2}));
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A subnormal double has no float; every other value is one exactly.
      const double expected = format == SignalFormat::kF32
                                  ? static_cast<double>(static_cast<float>(values[i]))
                                  : values[i];
      // Compared apart from the value, because -0.0 == 0.0 holds and a lost sign would go unseen.
      EXPECT_EQ(std::signbit(read.values[i]), std::signbit(expected));
      EXPECT_EQ(read.values[i], expected) << FormatName(format) << " value " << i;
    }
  }
  // Uses the file the loop left behind for the wide format. Equal bytes rule out a header or a
  // changed order that the reader might undo.
  EXPECT_EQ(testing::ReadFile(dir.File("x.f64")), Bytes(values));
}

TEST(RawFile, AFloatBeyondItsRangeIsClippedAndCounted) {
  testing::TempDir dir;
  OutputRequest request;
  request.format = SignalFormat::kF32;
  request.type = SampleType::kFloat;
  std::uint64_t clipped = 0;
  const std::string path = dir.File("x.f32");
  // The largest float is about 3.4e38, so 1e39 and -1e300 are both replaced by the limit of their
  // sign and counted, and 1.0 is not.
  ASSERT_TRUE(testing::WriteSignal(path, request, {1e39, -1e300, 1.0}, &clipped).ok);
  EXPECT_EQ(clipped, 2u);
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kF32});
  ASSERT_TRUE(read.outcome.ok);
  EXPECT_EQ(read.values[0], std::numeric_limits<float>::max());
  EXPECT_EQ(read.values[1], -std::numeric_limits<float>::max());
}

TEST(RawFile, SeekingStartsTheNextReadAtThatFrame) {
  testing::TempDir dir;
  const std::string path = dir.Write("x.f64", Bytes({1, 2, 3, 4, 5, 6}));
  std::unique_ptr<SignalReader> reader;
  ASSERT_TRUE(OpenSignalReader({path, SignalFormat::kF64, 2}, reader).ok);
  ASSERT_TRUE(reader->CanSeek());
  // Seek counts frames from 0 while places count from 1. With two channels, Seek(1) skips the
  // values 1 and 2, and the next frame has place 2.
  ASSERT_TRUE(reader->Seek(1).ok);
  SignalBlock block;
  // Asking for ten frames when two are left gives those two and is no error.
  ASSERT_TRUE(reader->Read(block, 10).ok);
  EXPECT_EQ(block.values, (std::vector<double>{3, 4, 5, 6}));
  EXPECT_EQ(block.places, (std::vector<std::uint64_t>{2, 3}));
}

TEST(RawFile, APartFrameOrASampleThatIsNoNumberIsRefusedNamingTheFrame) {
  testing::TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A frame of two channels takes 16 bytes, so 24 bytes are one and a half. In the NaN case the
  // fourth value is channel 2 of frame 2, both counted from 1.
  const struct {
    const char* what;
    std::string bytes;
    std::size_t channels;
    const char* message;
  } cases[] = {
      {"part frame", Bytes({1, 2, 3}), 2,
       "24 bytes is not a whole number of frames of 2 channels of 8 bytes"},
      {"odd bytes", Bytes({1}) + "x", 1, "9 bytes is not a whole number of frames"},
      {"nan", Bytes({1, 2, 3, nan}), 2,
       "frame 2, channel 2: the sample is NaN, not a finite number"},
      {"inf", Bytes({1, -inf}), 1, "frame 2, channel 1: the sample is infinite"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("bad.f64", c.bytes);
    SCOPED_TRACE(c.what);
    testing::ExpectReadFails({path, SignalFormat::kF64, c.channels}, c.message);
  }
}

}  // namespace
}  // namespace brindlevar
