// The readers and writers of each family of formats, behind
// OpenSignalReader and OpenSignalWriter.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_PARTS_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_PARTS_H

#include <memory>
#include <string>
#include <utility>

#include "signalio/signal_reader.h"
#include "signalio/signal_writer.h"
#include "textio/text_value_reader.h"

namespace brindlevar {

Outcome OpenTextReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader);
Outcome OpenCsvReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader);
// f32, f64 and npy: samples stored as they are in memory.
Outcome OpenRawReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader);
Outcome OpenAudioReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader);

Outcome OpenTextWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer);
Outcome OpenCsvWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer);
Outcome OpenRawWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer);
Outcome OpenAudioWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer);

// Opens a new Part (a reader or writer of one family) on `request` and hands
// it over only once it is open.
template <class Part, class Base, class Request>
Outcome OpenPart(const Request& request, std::unique_ptr<Base>& out) {
  auto part = std::make_unique<Part>();
  if (Outcome o = part->Open(request); !o.ok) return o;
  out = std::move(part);
  return Outcome::Success();
}

// The input as messages name it.
inline std::string InputName(const std::string& path) {
  return path == "-" ? std::string("standard input") : path;
}

// Opens the text input at `path` ("-": standard input) for reading; fails
// with the message naming it as `name`.
Outcome OpenTextInput(const std::string& path, const std::string& name, TextValueReader& reader);

// Whether fd is a regular file (which can seek and has a size).
bool IsRegularFile(int fd);

// Integer PCM of `bits` from a double at full scale 1.0: rounded to nearest,
// clipped to the type's range (counted in `clipped`), and placed in the top
// bits of a 32-bit integer as libsndfile takes it.
int ToPcm(double value, int bits, std::uint64_t& clipped);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_PARTS_H
