// The kinds of signal file the tool reads and writes, the sample types they
// hold, and the names users give both on the command line.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_FORMAT_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_FORMAT_H

#include <optional>
#include <string>
#include <string_view>

namespace brindlevar {

enum class SignalFormat {
  kText,  // the tool's own: a count line N (optional), then one sample per line
  kCsv,   // columns separated by commas or white space, an optional header row
  kNpy,   // NumPy's array file: 1-D, or 2-D frames x channels, '<f4' or '<f8'
  kF32,   // raw little-endian 32-bit floats, channels interleaved
  kF64,   // raw little-endian 64-bit floats, channels interleaved
  kWav,   // the audio formats, through libsndfile
  kFlac,
  kAiff,
  kOgg,
};

// How a file stores each sample.
enum class SampleType {
  kText,  // decimal text
  kPcm8,
  kPcm16,
  kPcm24,
  kPcm32,
  kFloat,
  kDouble,
  kCompressed,  // a lossy codec's own coding (Ogg Vorbis), or one the tool only reads
};

// The format a name ("wav", "aif") stands for, in any case; empty for none.
std::optional<SignalFormat> FormatNamed(std::string_view name);
// The extension of a file's name, without its dot ("wav" of "a/b.wav");
// empty for a name without one ("-", "a.d/b", a hidden file's ".b").
std::string_view ExtensionOf(std::string_view path);
// The format a file's name says by its extension ("wav", "txt"); empty for
// any other name, "-" included.
std::optional<SignalFormat> FormatOfPath(std::string_view path);
const char* FormatName(SignalFormat format);
// Every format name, joined by `separator`.
std::string FormatNameList(const char* separator);

// The audio formats (libsndfile's), and every format that is not text: those
// can seek to a frame.
bool IsAudio(SignalFormat format);
bool IsBinary(SignalFormat format);
// The formats libsndfile completes by going back to sizes in the header
// once every sample is written (WAV, FLAC, AIFF): they are written into a
// regular file only, and reach a stream as a finished copy.
bool NeedsSeekableOutput(SignalFormat format);

// The sample types --out-type names (pcm16, pcm24, pcm32, float, double).
std::optional<SampleType> SampleTypeNamed(std::string_view name);
const char* SampleTypeName(SampleType type);
std::string SampleTypeNameList(const char* separator);

// Whether `format` can store samples of `type`, and what it stores when
// nothing else is asked for.
bool Stores(SignalFormat format, SampleType type);
SampleType DefaultType(SignalFormat format);
// The named types `format` stores, joined by `separator` ("pcm16, pcm24").
std::string StoredTypeList(SignalFormat format, const char* separator);

// The sample type of an output: `asked` (already known to be stored), else
// the input's when the output stores it (a WAV of pcm16 in, pcm16 out), else
// the output format's default.
SampleType OutputType(SignalFormat output, SampleType input, std::optional<SampleType> asked);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_FORMAT_H
