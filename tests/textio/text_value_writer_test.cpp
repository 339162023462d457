/*
 * Checks TextValueWriter against real files: the tests write through it, then compare the bytes on
 * disk, the file size while it is still open, and the errno value it reports. A typical test opens
 * a path in a temporary folder, writes, closes, and reads the file back. Sizes taken before Close
 * show when text leaves the writer's buffer, which depends on line mode and on SetBuffered. The
 * failure tests treat the writer as a state machine: an error sticks through later writes and
 * Close, until a successful Open clears it.
 */
#include "textio/text_value_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace brindlevar {
namespace {

using testing::TempDir;

// GoogleTest builds a new fixture object for each test, so files left in dir_ by one test are not
// seen by the next.
class WriterTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Counts only what the writer has already handed to the system, not text still in its buffer. A
// missing file also gives 0, so a test that cares about the difference must check existence
// separately.
std::uintmax_t SizeOnDisk(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

struct BytesCase {
  const char* name;
  std::function<void(TextValueWriter&)> write;
  std::string bytes;
};

// Each case runs between Open and Close, once flushing line by line and once
// buffered; the file must hold exactly the same bytes both times.
TEST_F(WriterTest, ExactBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  const BytesCase cases[] = {
      {"ThreeLines",
       [](TextValueWriter& w) {
         w.WriteDouble(0.5);
         w.WriteUnsigned(3);
         w.WriteDouble(-0.0);
       },
       std::string{48, 46, 53, 13, 10, 51, 13, 10, 45, 48, 13, 10}},
      {"LineModeOff",
       [](TextValueWriter& w) {
         // With line mode off nothing separates two numbers, so 1 and 2 run together as "12".
         w.SetLineMode(false);
         w.WriteDouble(1);
         w.WriteDouble(2);
       },
       "12"},
      {"LineModeOffThenLineEnd",
       [](TextValueWriter& w) {
         w.SetLineMode(false);
         w.WriteDouble(1);
         w.WriteDouble(2);
         w.WriteLineEnd();
       },
       "12\r\n"},
      {"WriteCharNeverEndsLine", [](TextValueWriter& w) { w.WriteChar('x'); }, "x"},
      {"WriteCharLineFeed", [](TextValueWriter& w) { w.WriteChar('\n'); }, "\r\n"},
      {"WriteCharCarriageReturnAsIs", [](TextValueWriter& w) { w.WriteChar('\r'); }, "\r"},
      {"EmptyString", [](TextValueWriter& w) { w.WriteString(""); }, "\r\n"},
      {"StringLineFeeds", [](TextValueWriter& w) { w.WriteString("a\nb\n"); }, "a\r\nb\r\n\r\n"},
      {"StringLineModeOff",
       [](TextValueWriter& w) {
         w.SetLineMode(false);
         w.WriteString("a\nb");
       },
       "a\r\nb"},
      {"Integers",
       [](TextValueWriter& w) {
         // The magnitude of this minimum, 2147483648, does not fit in an int32_t, so negating the
         // value before formatting would overflow.
         w.WriteInt(std::numeric_limits<std::int32_t>::min());
         w.WriteInt(0);
         w.WriteUnsigned(4294967295u);
       },
       "-2147483648\r\n0\r\n4294967295\r\n"},
      {"NumberText",
       [inf](TextValueWriter& w) {
         // Six significant digits are kept: 1.0000001 loses its tail and becomes "1", while
         // 999999.5 carries into a seventh digit and switches to exponent form. 123456.5 and
         // 123457.5 are exact ties and go to the even neighbour, down to 123456 and up to 123458.
         w.WriteDouble(1.0000001);
         w.WriteDouble(999999.5);
         w.WriteDouble(123456.5);
         w.WriteDouble(123457.5);
         w.WriteDouble(1e-5);
         w.WriteDouble(-inf);
       },
       "1\r\n1e+006\r\n123456\r\n123458\r\n1e-005\r\n-inf\r\n"},
      {"NoWrites", [](TextValueWriter&) {}, ""},
  };
  for (const BytesCase& c : cases) {
    for (bool buffered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (buffered ? " buffered" : " line by line"));
      // The old text must vanish in every case. NoWrites relies on this most: its empty result
      // shows that opening alone truncates the file.
      const std::string path = dir_.Write("out.txt", "old content");
      {
        TextValueWriter writer;
        writer.SetBuffered(buffered);
        writer.Open(path.c_str());
        c.write(writer);
        writer.Close();
        // Asked after Close, so that an error while handing over the last buffered text would show
        // here too.
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(writer.ErrorNumber(), 0);
      }
      EXPECT_EQ(TempDir::Read(path), c.bytes);
    }
  }
}

TEST_F(WriterTest, OpenAndCloseCreatesEmptyFile) {
  const std::string path = dir_.File("new.txt");
  TextValueWriter writer;
  writer.Open(path.c_str());
  writer.Close();
  // Needed beside the size check, because SizeOnDisk gives 0 for a missing file as well.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(SizeOnDisk(path), 0u);
}

TEST_F(WriterTest, LineModeHandsEachLineOver) {
  const std::string path = dir_.File("lines.txt");
  TextValueWriter writer;
  writer.Open(path.c_str());
  writer.WriteDouble(1.25);
  EXPECT_EQ(SizeOnDisk(path), 6u);  // "1.25\r\n" before Close
  writer.SetLineMode(false);
  writer.WriteDouble(2);
  // The "2" waits in the buffer because no line has ended; WriteLineEnd then hands over "2\r\n",
  // taking the size from 6 to 9.
  EXPECT_EQ(SizeOnDisk(path), 6u);
  writer.WriteLineEnd();
  EXPECT_EQ(SizeOnDisk(path), 9u);
  writer.Close();

  // Every Open switches line mode back on.
  writer.Open(path.c_str());
  writer.WriteDouble(1);
  writer.Close();
  EXPECT_EQ(TempDir::Read(path), "1\r\n");
}

TEST_F(WriterTest, BufferedHoldsTextUntilLineEndOrClose) {
  const std::string path = dir_.File("buffered.txt");
  TextValueWriter writer;
  writer.SetBuffered(true);
  writer.Open(path.c_str());
  writer.WriteDouble(1.25);
  writer.WriteDouble(2.5);
  // When buffered, the line ends that line mode adds do not hand text over; only the explicit
  // WriteLineEnd does. The 13 bytes are 6 for "1.25\r\n", 5 for "2.5\r\n" and 2 for the extra line
  // end.
  EXPECT_EQ(SizeOnDisk(path), 0u);
  writer.WriteLineEnd();
  EXPECT_EQ(SizeOnDisk(path), 13u);
  writer.WriteDouble(3);
  EXPECT_EQ(SizeOnDisk(path), 13u);
  writer.Close();
  EXPECT_EQ(TempDir::Read(path), "1.25\r\n2.5\r\n\r\n3\r\n");
}

TEST_F(WriterTest, TextLargerThanBuffer) {
  std::string text;
  std::string expected;
  // Piece lengths cycle through 0 to 96, so line feeds, each growing to two bytes, fall at varying
  // distances from the buffer's end. The changing letter makes a lost or repeated stretch visible.
  for (std::size_t i = 0; text.size() < 3 * kWriterBufferSize; ++i) {
    const std::string piece = std::string(i % 97, static_cast<char>('a' + i % 26));
    text += piece + "\n";
    expected += piece + "\r\n";
  }
  expected += "\r\n";  // the line end of line mode
  const std::string path = dir_.File("large.txt");
  TextValueWriter writer;
  writer.Open(path.c_str());
  writer.WriteString(text.c_str());
  writer.Close();
  EXPECT_EQ(TempDir::Read(path), expected);
}

TEST_F(WriterTest, DestructionFlushesAndCloses) {
  const std::string path = dir_.File("destroyed.txt");
  {
    TextValueWriter writer;
    writer.Open(path.c_str());
    writer.SetLineMode(false);
    // With line mode off this text is still buffered when the scope ends, so only the destructor
    // can bring it to the file.
    writer.WriteDouble(1.5);
  }
  EXPECT_EQ(TempDir::Read(path), "1.5");
}

TEST_F(WriterTest, FailedOpenThenGoodOpen) {
  const std::string bad = dir_.File("no-such-folder/out.txt");
  const std::string good = dir_.File("out.txt");
  TextValueWriter writer;
  writer.Open(bad.c_str());
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.ErrorNumber(), ENOENT);
  EXPECT_FALSE(writer.IsOpen());
  // Calls after a failed Open must neither clear the failure nor create the file.
  writer.WriteDouble(1);
  writer.WriteLineEnd();
  writer.Close();
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(std::filesystem::exists(bad));

  writer.Open(good.c_str());
  EXPECT_FALSE(writer.Failed());
  EXPECT_EQ(writer.ErrorNumber(), 0);
  writer.WriteDouble(2);
  writer.Close();
  EXPECT_EQ(TempDir::Read(good), "2\r\n");
}

TEST_F(WriterTest, OpenOnOpenWriterKeepsFirstFile) {
  const std::string first = dir_.File("first.txt");
  const std::string second = dir_.File("second.txt");
  TextValueWriter writer;
  writer.Open(first.c_str());
  writer.WriteDouble(1);
  writer.Open(second.c_str());
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.ErrorNumber(), EBUSY);
  EXPECT_TRUE(writer.IsOpen());
  // The refusal has to come before the second path is touched, otherwise an empty file would be
  // left there.
  EXPECT_FALSE(std::filesystem::exists(second));
  writer.WriteDouble(2);  // failed: nothing
  // Close still releases the first file although the writer has failed, and the line written
  // before the failure survives.
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(TempDir::Read(first), "1\r\n");
}

TEST_F(WriterTest, WritesAndCloseWithoutFileFail) {
  {
    TextValueWriter writer;
    writer.WriteDouble(1);
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.ErrorNumber(), EBADF);
  }
  {
    TextValueWriter writer;
    writer.Close();
    EXPECT_TRUE(writer.Failed());
  }
  {
    TextValueWriter writer;
    writer.Open(dir_.File("a.txt").c_str());
    writer.Close();
    EXPECT_FALSE(writer.Failed());
    // The first Close succeeded; the second has no open file left and so counts as a failure.
    writer.Close();
    EXPECT_TRUE(writer.Failed());
  }
}

TEST_F(WriterTest, DirectoryCannotBeOpened) {
  TextValueWriter writer;
  writer.Open(dir_.File("").c_str());
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.ErrorNumber(), EISDIR);
}

// Uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value. If stat
// fails, the zeroed info yields identity 0/0.
FileIdentity IdentityOfPath(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A file created earlier and reopened by name: the writer empties and fills
// it only if the name still leads to that very file.
TEST_F(WriterTest, OpenWithIdentityEmptiesAndWritesTheExpectedFile) {
  const std::string path = dir_.Write("staged.txt", "old content");
  TextValueWriter writer;
  // The identity is taken before Open. The old content is longer than "1\r\n", so a file that was
  // not emptied would show leftover text.
  writer.Open(path.c_str(), IdentityOfPath(path));
  EXPECT_TRUE(writer.IsOpen());
  writer.WriteDouble(1);
  writer.Close();
  EXPECT_FALSE(writer.Failed());
  EXPECT_EQ(TempDir::Read(path), "1\r\n");
}

TEST_F(WriterTest, OpenWithIdentityRefusesANameSwappedIn) {
  struct Case {
    const char* name;
    // Puts something else under the name; returns the file that must stay
    // untouched.
    std::function<std::string(const TempDir&, const std::string& name)> swap;
    int error;
  };
  const Case cases[] = {
      {"symbolic link to another file",
       [](const TempDir& dir, const std::string& name) {
         const std::string victim = dir.Write("victim.txt", "victim\n");
         std::filesystem::remove(name);
         std::filesystem::create_symlink(victim, name);
         return victim;
       },
       ESTALE},
      {"another regular file",
       [](const TempDir& dir, const std::string& name) {
         // The victim is created while the staged file still exists, so the two cannot share an
         // inode; the rename then puts it under the expected name.
         std::filesystem::rename(dir.Write("victim.txt", "victim\n"), name);
         return name;
       },
       ESTALE},
      // Without a reader, a plain open of a FIFO would wait forever.
      {"FIFO",
       [](const TempDir&, const std::string& name) {
         // Removing the file first frees its inode number, which the file system may give to the
         // FIFO, so the file type matters as well as the identity.
         std::filesystem::remove(name);
         EXPECT_EQ(::mkfifo(name.c_str(), 0666), 0);
         return std::string();
       },
       ESTALE},
      {"name removed",
       [](const TempDir&, const std::string& name) {
         // Nothing is left to compare, so the error is ENOENT rather than ESTALE, and the open
         // must not create a new file.
         std::filesystem::remove(name);
         return std::string();
       },
       ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("staged.txt", "");
    // Must be recorded before the swap, since it stands for the file the caller originally
    // created.
    const FileIdentity identity = IdentityOfPath(path);
    const std::string victim = c.swap(dir, path);
    TextValueWriter writer;
    writer.Open(path.c_str(), identity);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.ErrorNumber(), c.error);
    // A write after the refusal must not reach the victim, whose text is compared below.
    writer.WriteDouble(1);
    writer.Close();
    if (!victim.empty()) {
      EXPECT_EQ(TempDir::Read(victim), "victim\n");
    }
  }
}

// /dev/full accepts the open and refuses every write with ENOSPC.
TEST_F(WriterTest, WriteErrorFailsWriter) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TextValueWriter writer;
  writer.Open("/dev/full");
  if (!writer.IsOpen()) GTEST_SKIP() << "/dev/full cannot be opened here";
  writer.WriteDouble(1);
  // The error shows before Close because unbuffered line mode hands the line over as soon as it
  // ends.
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.ErrorNumber(), ENOSPC);
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.ErrorNumber(), ENOSPC);  // the first failure is kept
}

}  // namespace
}  // namespace brindlevar
