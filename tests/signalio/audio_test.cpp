// Audio files, with libsndfile's own reading and writing as the reference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>

#include "signal_files.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

// Starts zeroed and empty, so a file that cannot be opened fails the callers' comparisons of
// channels, rate or values instead of crashing.
struct Reference {
  SF_INFO info{};
  std::vector<double> values;
};

// The file as libsndfile reads it by itself.
Reference ReadWithLibsndfile(const std::string& path) {
  Reference ref;
  // For reading, libsndfile wants the format field zero on entry, which the initializer of info
  // provides, and fills in the rest from the file.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &ref.info);
  if (file == nullptr) return ref;
  // Values are interleaved, one per channel in each frame, whereas the read below counts in
  // frames.
  ref.values.resize(static_cast<std::size_t>(ref.info.frames * ref.info.channels));
  sf_readf_double(file, ref.values.data(), ref.info.frames);
  sf_close(file);
  return ref;
}

// values: from -1 to just below 1.
void WriteWithLibsndfile(const std::string& path, int format, int channels, int rate,
                         const std::vector<double>& values) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT leaves only this function, which is why it returns void. The calling test goes on, and
  // its own checks then meet the missing file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // As integers at full scale: libsndfile's own scaling of doubles to PCM
  // is not the exact inverse of its reading.
  std::vector<int> levels;
  // Scaling by 2^31 maps 0.25 to 536870912 and -1 to the lowest int. A value of 1.0 would give
  // 2^31, which an int cannot hold, hence the range asked for above.
  for (const double value : values) levels.push_back(static_cast<int>(std::ldexp(value, 31)));
  sf_writef_int(file, levels.data(), static_cast<sf_count_t>(values.size()) / channels);
  // Closing completes the header, so the file must not be read before this.
  sf_close(file);
}

// Two channels of values every type holds exactly: multiples of 2^-7.
std::vector<double> ExactLevels() {
  std::vector<double> values;
  // Runs from -1 to 127/128, so nothing clips. That makes 86 values, or 43 frames of two channels;
  // the padding below keeps the frames whole if the step is changed.
  for (int i = -128; i < 128; i += 3) values.push_back(i / 128.0);
  if (values.size() % 2 != 0) values.push_back(0.0);
  return values;
}

// Each file is read twice: by libsndfile, which shows that others can read what was written, and
// then by our own reader, which must give the same values and report the same type.
TEST(AudioFile, EveryFormatAndSampleTypeReadsBackThroughLibsndfile) {
  testing::TempDir dir;
  const struct {
    SignalFormat format;
    SampleType type;
    int subtype;
  } cases[] = {
      {SignalFormat::kWav, SampleType::kPcm16, SF_FORMAT_PCM_16},
      {SignalFormat::kWav, SampleType::kPcm24, SF_FORMAT_PCM_24},
      {SignalFormat::kWav, SampleType::kPcm32, SF_FORMAT_PCM_32},
      {SignalFormat::kWav, SampleType::kPcm8, SF_FORMAT_PCM_U8},
      {SignalFormat::kWav, SampleType::kFloat, SF_FORMAT_FLOAT},
      {SignalFormat::kWav, SampleType::kDouble, SF_FORMAT_DOUBLE},
      {SignalFormat::kAiff, SampleType::kPcm16, SF_FORMAT_PCM_16},
      {SignalFormat::kAiff, SampleType::kFloat, SF_FORMAT_FLOAT},
      {SignalFormat::kFlac, SampleType::kPcm16, SF_FORMAT_PCM_16},
      {SignalFormat::kFlac, SampleType::kPcm24, SF_FORMAT_PCM_24},
  };
  const std::vector<double> values = ExactLevels();
  for (const auto& c : cases) {
    const std::string what = std::string(FormatName(c.format)) + " " + SampleTypeName(c.type);
    OutputRequest request;
    request.format = c.format;
    request.type = c.type;
    request.channels = 2;
    request.rate = 44100;
    // Cases of one format share a path, so each writes over the file of the one before.
    const std::string path = dir.File(std::string("a.") + FormatName(c.format));
    ASSERT_TRUE(testing::WriteSignal(path, request, values).ok) << what;
    const Reference ref = ReadWithLibsndfile(path);
    EXPECT_EQ(ref.info.channels, 2) << what;
    EXPECT_EQ(ref.info.samplerate, 44100) << what;
    // The mask leaves just the sample encoding, without the container and byte order bits.
    EXPECT_EQ(ref.info.format & SF_FORMAT_SUBMASK, c.subtype) << what;
    // Exact equality is right here because the levels survive even the 8-bit type unchanged.
    EXPECT_EQ(ref.values, values) << what;

    const testing::ReadSignal read = testing::ReadWholeSignal({path, c.format}, 7);
    ASSERT_TRUE(read.outcome.ok) << what << ": " << read.outcome.message;
    EXPECT_EQ(read.info.rate, 44100.0);
    EXPECT_EQ(read.info.channels, 2u);
    EXPECT_EQ(read.info.type, c.type) << what;
    // Frames are counted once for both channels, hence half the number of values.
    EXPECT_EQ(read.info.frames, values.size() / 2);
    EXPECT_EQ(read.values, values) << what;
  }
}

// Vorbis is lossy, so the samples cannot be compared one by one for equality. The energy of the
// difference is measured against the energy of the signal instead.
TEST(AudioFile, OggVorbisKeepsTheSignalWithinItsCodingError) {
  testing::TempDir dir;
  std::vector<double> values;
  for (int i = 0; i < 8000; ++i) values.push_back(0.5 * std::sin(2 * M_PI * 440.0 * i / 8000.0));
  OutputRequest request;
  request.format = SignalFormat::kOgg;
  request.type = SampleType::kCompressed;
  request.rate = 8000;
  const std::string path = dir.File("a.ogg");
  ASSERT_TRUE(testing::WriteSignal(path, request, values).ok);
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kOgg}, 1000);
  ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
  // The loop below indexes both vectors by the same position, so equal lengths are a precondition
  // and not just a result.
  ASSERT_EQ(read.values.size(), values.size());
  double error = 0.0;
  double power = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    error += (read.values[i] - values[i]) * (read.values[i] - values[i]);
    power += values[i] * values[i];
  }
  // The sine covers 440 whole cycles, so its power sums to 8000 * 0.25 / 2 = 1000 and the summed
  // squared error must stay below 10. That is an RMS error under a tenth of the signal's.
  EXPECT_LT(error, power * 1e-2);
}

TEST(AudioFile, IntegerSamplesRoundToNearestAndCountWhatClips) {
  testing::TempDir dir;
  OutputRequest request;
  request.format = SignalFormat::kWav;
  request.type = SampleType::kPcm16;
  request.rate = 8000;
  std::uint64_t clipped = 0;
  const std::string path = dir.File("c.wav");
  // One 16-bit level. It is a power of two, so the expected multiples of it below are exact
  // doubles.
  const double step = 1.0 / 32768;
  ASSERT_TRUE(testing::WriteSignal(
                  path, request,
                  {1.0, -1.0, 1.5, -1.5, 1.0 - step / 4, 0.4 * step, 0.6 * step, -2.5 * step},
                  &clipped)
                  .ok);
  // Full scale is 32767/32768: 1.0 and what rounds to it clip too.
  EXPECT_EQ(clipped, 4u);
  const Reference ref = ReadWithLibsndfile(path);
  // 0.4 of a level goes to 0 and 0.6 to 1. The tie at -2.5 levels goes to -2, so ties are not
  // rounded away from zero.
  EXPECT_EQ(ref.values, (std::vector<double>{1.0 - step, -1.0, 1.0 - step, -1.0, 1.0 - step, 0.0,
                                             step, -2 * step}));
}

// The opposite direction to the round trip above: the file comes from libsndfile, so an error
// shared by our writer and reader cannot hide.
TEST(AudioFile, FilesLibsndfileWroteAreReadWithTheirRateChannelsAndType) {
  testing::TempDir dir;
  const std::vector<double> values = ExactLevels();
  const std::string path = dir.File("in.aiff");
  WriteWithLibsndfile(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, values);
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kAiff}, 5);
  ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
  EXPECT_EQ(read.info.rate, 22050.0);
  EXPECT_EQ(read.info.type, SampleType::kPcm24);
  EXPECT_EQ(read.values, values);

  // A second reader on the same file, to check that reading can start in the middle.
  std::unique_ptr<SignalReader> reader;
  ASSERT_TRUE(OpenSignalReader({path, SignalFormat::kAiff}, reader).ok);
  ASSERT_TRUE(reader->CanSeek());
  ASSERT_TRUE(reader->Seek(3).ok);
  SignalBlock block;
  ASSERT_TRUE(reader->Read(block, 1).ok);
  // Seek counts frames from 0, so frame 3 of two channels begins at value 3 * 2 = 6. Places count
  // from 1, so the same frame is reported as place 4.
  EXPECT_EQ(block.values, (std::vector<double>{values[6], values[7]}));
  EXPECT_EQ(block.places, (std::vector<std::uint64_t>{4}));
}

TEST(AudioFile, ATruncatedOrCorruptFileIsRefusedNamingIt) {
  testing::TempDir dir;
  const std::string good = dir.File("good.wav");
  // 2000 values in two channels are 1000 frames of 4 bytes, 4000 bytes of samples after the
  // header.
  WriteWithLibsndfile(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                      std::vector<double>(2000, 0.25));
  const std::string whole = testing::ReadFile(good);
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"truncated", whole.substr(0, whole.size() - 1001), "truncated or corrupt"},
      {"garbage", std::string(200, 'x'), "not a readable wav file"},
      {"empty", "", "not a readable wav file"},
      {"header only", whole.substr(0, 20), "not a readable wav file"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("bad.wav", c.bytes);
    SCOPED_TRACE(c.what);
    testing::ExpectReadFails({path, SignalFormat::kWav}, c.message);
  }
}

TEST(AudioFile, AnOutputWithoutARateOrWithATypeItCannotStoreIsAUsageError) {
  testing::TempDir dir;
  OutputRequest request;
  request.format = SignalFormat::kWav;
  request.type = SampleType::kFloat;
  // The rate is deliberately still unset; the type is one that WAV can store, so the rate is the
  // sole ground for refusal.
  Outcome outcome = testing::WriteSignal(dir.File("a.wav"), request, {0.0});
  EXPECT_TRUE(outcome.usage);
  EXPECT_NE(outcome.message.find("needs a sampling rate"), std::string::npos) << outcome.message;
  request.format = SignalFormat::kFlac;
  // With a rate given, the float type kept from the first request is what FLAC has to refuse.
  request.rate = 8000;
  outcome = testing::WriteSignal(dir.File("a.flac"), request, {0.0});
  EXPECT_TRUE(outcome.usage);
  EXPECT_NE(outcome.message.find("flac stores no float samples"), std::string::npos);
}

// libsndfile completes WAV, FLAC and AIFF by going back to their headers,
// which a pipe cannot do: such a writer is refused before it writes a byte,
// so that no reader ever gets a file it cannot decode. Ogg Vorbis is written
// front to back and goes into a pipe as it is.
TEST(AudioFile, OnlyAFormatWrittenFrontToBackGoesIntoAPipe) {
  const struct {
    SignalFormat format;
    SampleType type;
    bool written;
  } cases[] = {
      {SignalFormat::kWav, SampleType::kPcm16, false},
      {SignalFormat::kFlac, SampleType::kPcm16, false},
      {SignalFormat::kAiff, SampleType::kFloat, false},
      {SignalFormat::kOgg, SampleType::kCompressed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    int ends[2];
    // Nothing reads until the writer is done, so with O_NONBLOCK a full pipe gives an error where
    // a blocking one would hang the test.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    OutputRequest request;
    request.fd = ends[1];
    request.name = "standard output";
    request.format = c.format;
    request.type = c.type;
    request.rate = 8000;
    std::unique_ptr<SignalWriter> writer;
    Outcome outcome = OpenSignalWriter(request, writer);
    if (outcome.ok) {
      SignalBlock block;
      block.values.assign(64, 0.25);
      // One place per value makes this a block of 64 mono frames, numbered from 1 as the reader
      // numbers them.
      for (std::size_t f = 0; f < block.values.size(); ++f) block.places.push_back(f + 1);
      // The outcome keeps the first failure, so the checks below hold whether a writer is refused
      // on opening, writing or finishing.
      outcome = writer->Write(block);
      if (outcome.ok) outcome = writer->Finish();
    }
    // The write end must be closed before the read: an empty pipe then reports end of file as 0,
    // while with a writer still open the read would return -1.
    close(ends[1]);
    char buffer[65536];
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    close(ends[0]);
    EXPECT_EQ(outcome.ok, c.written) << outcome.message;
    if (c.written) {
      EXPECT_GT(got, 0);
    } else {
      EXPECT_EQ(got, 0) << "a refused writer wrote into the pipe";
      // A pipe has no path, so the message has to carry the name given in the request.
      EXPECT_NE(outcome.message.find("standard output: a "), std::string::npos) << outcome.message;
      EXPECT_NE(outcome.message.find("not a stream"), std::string::npos) << outcome.message;
    }
  }
}

}  // namespace
}  // namespace brindlevar
