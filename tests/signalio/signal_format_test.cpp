/*
 * Checks by table which format a path or name stands for, and which sample type an output gets
 * from its format, the input's type and an optional request. Every row is checked even after
 * another has failed, and a failure prints the row's path or its format and input type.
 */
#include "signalio/signal_format.h"

#include <gtest/gtest.h>

namespace brindlevar {
namespace {

TEST(SignalFormat, TheExtensionNamesTheFormat) {
  const struct {
    const char* path;
    std::optional<SignalFormat> format;
  } cases[] = {
      {"a.wav", SignalFormat::kWav},
      {"dir.x/b.FLAC", SignalFormat::kFlac},
      {"c.aif", SignalFormat::kAiff},
      {"c.aiff", SignalFormat::kAiff},
      {"d.ogg", SignalFormat::kOgg},
      {"e.npy", SignalFormat::kNpy},
      {"f.f32", SignalFormat::kF32},
      {"g.f64", SignalFormat::kF64},
      {"h.csv", SignalFormat::kCsv},
      {"wave.txt", SignalFormat::kText},
      {"-", std::nullopt},
      {"noextension", std::nullopt},
      {"folder.wav/name", std::nullopt},
      {".wav", std::nullopt},
      {"x.wav.txt", SignalFormat::kText},
      {"x.dat", std::nullopt},
  };
  // Case does not matter, and only the last extension of the last path component counts:
  // "x.wav.txt" is text, while "folder.wav/name" and the bare ".wav" give no format.
  for (const auto& c : cases) EXPECT_EQ(FormatOfPath(c.path), c.format) << c.path;
  EXPECT_EQ(FormatNamed("Wav"), SignalFormat::kWav);
  EXPECT_FALSE(FormatNamed("mp3"));
}

TEST(SignalFormat, AnOutputKeepsTheInputsSampleTypeWhereItCanStoreIt) {
  const struct {
    SignalFormat output;
    SampleType input;
    // Empty when no type was requested; the input's type then decides, as far as the format can
    // hold it.
    std::optional<SampleType> asked;
    SampleType expected;
  } cases[] = {
      {SignalFormat::kWav, SampleType::kPcm16, std::nullopt, SampleType::kPcm16},
      {SignalFormat::kFlac, SampleType::kFloat, std::nullopt, SampleType::kPcm24},
      {SignalFormat::kNpy, SampleType::kPcm16, std::nullopt, SampleType::kDouble},
      {SignalFormat::kNpy, SampleType::kFloat, std::nullopt, SampleType::kFloat},
      {SignalFormat::kWav, SampleType::kText, std::nullopt, SampleType::kFloat},
      {SignalFormat::kText, SampleType::kDouble, std::nullopt, SampleType::kText},
      {SignalFormat::kWav, SampleType::kFloat, SampleType::kPcm24, SampleType::kPcm24},
      {SignalFormat::kOgg, SampleType::kPcm16, std::nullopt, SampleType::kCompressed},
  };
  // FLAC lists only pcm16 and pcm24, so a float input gives pcm24 there, while NPY keeps float but
  // turns pcm16 into double.
  for (const auto& c : cases) {
    EXPECT_EQ(OutputType(c.output, c.input, c.asked), c.expected)
        << FormatName(c.output) << " from " << SampleTypeName(c.input);
  }
  EXPECT_EQ(StoredTypeList(SignalFormat::kFlac, ", "), "pcm16, pcm24");
  EXPECT_FALSE(Stores(SignalFormat::kF32, SampleType::kDouble));
}

}  // namespace
}  // namespace brindlevar
