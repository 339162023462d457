// The tool's own text through the signal interface: the count line and the
// sample lines as textio reads and writes them.
#include <gtest/gtest.h>

#include "signal_files.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

TEST(TextSignal, TheCountLineGivesTheFramesAndTheLinesArePlaces) {
  testing::TempDir dir;
  // The count line holds N, the index of the last sample, so 2 announces the three samples x[0] to
  // x[2].
  const std::string path = dir.Write("w.txt", "2\r\n1\r\n0.5\r\n-1\r\n");
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kText});
  ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
  EXPECT_EQ(read.info.count, 2u);
  EXPECT_EQ(read.info.frames, 3u);
  EXPECT_EQ(read.values, (std::vector<double>{1, 0.5, -1}));
  EXPECT_EQ(read.places, (std::vector<std::uint64_t>{2, 3, 4}));

  InputRequest bare{path, SignalFormat::kText};
  // Now the leading 2 is a sample like the others: four values, and no frame total known in
  // advance.
  bare.countLine = false;
  const testing::ReadSignal noCount = testing::ReadWholeSignal(bare);
  ASSERT_TRUE(noCount.outcome.ok);
  EXPECT_FALSE(noCount.info.frames);
  EXPECT_EQ(noCount.values.size(), 4u);
}

TEST(TextSignal, AFirstLineThatIsASampleSuggestsNoCount) {
  testing::TempDir dir;
  // 0.5 is no whole number and so cannot be N; the message must point to the option that reads it
  // as a sample.
  const std::string path = dir.Write("w.txt", "0.5\n1\n");
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kText});
  EXPECT_FALSE(read.outcome.ok);
  EXPECT_NE(read.outcome.message.find("use --no-count"), std::string::npos) << read.outcome.message;
}

TEST(TextSignal, TheWriterWritesTheCountLineAndOneChannelOnly) {
  testing::TempDir dir;
  OutputRequest request;
  request.format = SignalFormat::kText;
  request.count = 1;
  const std::string path = dir.File("out.txt");
  ASSERT_TRUE(testing::WriteSignal(path, request, {0.25, 1e-20}).ok);
  // The count is N again, so 1 stands above two samples. Lines end in CR LF, and the exponent is
  // widened to three digits: 1e-20 becomes 1e-020.
  EXPECT_EQ(testing::ReadFile(path), "1\r\n0.25\r\n1e-020\r\n");
  request.channels = 2;
  const Outcome two = testing::WriteSignal(path, request, {1, 2});
  EXPECT_TRUE(two.usage);
  EXPECT_NE(two.message.find("a text file holds one channel, not 2"), std::string::npos);
}

}  // namespace
}  // namespace brindlevar
