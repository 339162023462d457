/*
 * Answers questions about signal formats and sample types from three constant tables: format
 * names, type names, and the types each format stores. Name lookups scan from the front, so the
 * order of entries decides which name is printed for a format, and the first type in a storage row
 * is that format's default. A path goes through ExtensionOf and FormatNamed to a format;
 * OutputType then settles the samples to write through Stores and DefaultType. No state changes
 * here, so calls may come in any order.
 */
#include "signalio/signal_format.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace brindlevar {
namespace {

struct FormatEntry {
  const char* name;
  SignalFormat format;
};
// The first name of a format is the one messages and help use.
constexpr FormatEntry kFormats[] = {
    {"text", SignalFormat::kText}, {"csv", SignalFormat::kCsv},   {"npy", SignalFormat::kNpy},
    {"f32", SignalFormat::kF32},   {"f64", SignalFormat::kF64},   {"wav", SignalFormat::kWav},
    {"flac", SignalFormat::kFlac}, {"aiff", SignalFormat::kAiff}, {"aif", SignalFormat::kAiff},
    {"ogg", SignalFormat::kOgg},   {"txt", SignalFormat::kText},
};

struct TypeEntry {
  const char* name;
  SampleType type;
  bool named;  // a value of --out-type
};
// Entries marked false have a name for messages but cannot be asked for: "pcm8" is refused by
// SampleTypeNamed even though wav stores it.
constexpr TypeEntry kTypes[] = {
    {"pcm16", SampleType::kPcm16, true},   {"pcm24", SampleType::kPcm24, true},
    {"pcm32", SampleType::kPcm32, true},   {"float", SampleType::kFloat, true},
    {"double", SampleType::kDouble, true}, {"pcm8", SampleType::kPcm8, false},
    {"text", SampleType::kText, false},    {"compressed", SampleType::kCompressed, false},
};

// What each format stores; the first entry is its default.
struct Storage {
  SignalFormat format;
  // Slots past count are zero-filled and still read as some SampleType, so a search must stop at
  // count.
  SampleType types[6];
  int count;
};
constexpr Storage kStorage[] = {
    {SignalFormat::kText, {SampleType::kText}, 1},
    {SignalFormat::kCsv, {SampleType::kText}, 1},
    {SignalFormat::kNpy, {SampleType::kDouble, SampleType::kFloat}, 2},
    {SignalFormat::kF32, {SampleType::kFloat}, 1},
    {SignalFormat::kF64, {SampleType::kDouble}, 1},
    {SignalFormat::kWav,
     {SampleType::kFloat, SampleType::kPcm8, SampleType::kPcm16, SampleType::kPcm24,
      SampleType::kPcm32, SampleType::kDouble},
     6},
    {SignalFormat::kAiff,
     {SampleType::kFloat, SampleType::kPcm8, SampleType::kPcm16, SampleType::kPcm24,
      SampleType::kPcm32, SampleType::kDouble},
     6},
    // FLAC holds integers of up to 24 bits only.
    {SignalFormat::kFlac, {SampleType::kPcm24, SampleType::kPcm8, SampleType::kPcm16}, 3},
    {SignalFormat::kOgg, {SampleType::kCompressed}, 1},
};

// The search result is dereferenced as it is, so a format must have a row in kStorage before it is
// passed here.
const Storage& StorageOf(SignalFormat format) {
  return *std::find_if(std::begin(kStorage), std::end(kStorage),
                       [format](const Storage& s) { return s.format == format; });
}

// Sizes are compared first because std::equal takes the length from a alone and would read past a
// shorter b. The casts keep negative char values out of std::tolower, which is undefined for them.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<SignalFormat> FormatNamed(std::string_view name) {
  for (const FormatEntry& entry : kFormats) {
    if (SameLetters(name, entry.name)) return entry.format;
  }
  return std::nullopt;
}

// The directory part is cut off first, so a dot in it does not count: "a.b/run" has no extension,
// while "a.b/run.CSV" gives "CSV". A name that ends in a dot gives an empty one too.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  // A hidden file's leading dot starts no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return base.substr(dot + 1);
}

std::optional<SignalFormat> FormatOfPath(std::string_view path) {
  const std::string_view extension = ExtensionOf(path);
  if (extension.empty()) return std::nullopt;
  return FormatNamed(extension);
}

const char* FormatName(SignalFormat format) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "text";
}

// Aliases are listed as well, so "aif" and "txt" appear beside "aiff" and "text".
std::string FormatNameList(const char* separator) {
  std::string list;
  for (const FormatEntry& entry : kFormats) {
    if (!list.empty()) list += separator;
    list += entry.name;
  }
  return list;
}

bool IsAudio(SignalFormat format) {
  return format == SignalFormat::kWav || format == SignalFormat::kFlac ||
         format == SignalFormat::kAiff || format == SignalFormat::kOgg;
}

// SignalReader::Place relies on this to count in lines for text and csv and in frames for the
// rest.
bool IsBinary(SignalFormat format) {
  return format != SignalFormat::kText && format != SignalFormat::kCsv;
}

// The headers of these formats carry totals known only after the last sample, so the writer goes
// back to fill them in. Ogg is the audio format left out, being written as a stream of pages.
bool NeedsSeekableOutput(SignalFormat format) {
  return format == SignalFormat::kWav || format == SignalFormat::kFlac ||
         format == SignalFormat::kAiff;
}

std::optional<SampleType> SampleTypeNamed(std::string_view name) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.named && SameLetters(name, entry.name)) return entry.type;
  }
  return std::nullopt;
}

const char* SampleTypeName(SampleType type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  return "?";
}

std::string SampleTypeNameList(const char* separator) {
  std::string list;
  for (const TypeEntry& entry : kTypes) {
    if (!entry.named) continue;
    if (!list.empty()) list += separator;
    list += entry.name;
  }
  return list;
}

bool Stores(SignalFormat format, SampleType type) {
  const Storage& storage = StorageOf(format);
  return std::find(storage.types, storage.types + storage.count, type) !=
         storage.types + storage.count;
}

SampleType DefaultType(SignalFormat format) { return StorageOf(format).types[0]; }

// The order is that of kTypes, not of the storage row: wav gives pcm16, pcm24, pcm32, float,
// double. For text, csv and ogg the list is empty, as their one type is not named.
std::string StoredTypeList(SignalFormat format, const char* separator) {
  std::string list;
  for (const TypeEntry& entry : kTypes) {
    if (!entry.named || !Stores(format, entry.type)) continue;
    if (!list.empty()) list += separator;
    list += entry.name;
  }
  return list;
}

// A type that was asked for is returned without a check against the format; OpenSignalWriter
// refuses the pair if it does not fit. Otherwise the input's type is kept where possible: pcm16
// into flac stays pcm16, but float into flac becomes pcm24.
SampleType OutputType(SignalFormat output, SampleType input, std::optional<SampleType> asked) {
  if (asked) return *asked;
  return Stores(output, input) ? input : DefaultType(output);
}

}  // namespace brindlevar
