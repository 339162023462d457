// The NumPy header parser and the NumPy reader on arbitrary bytes: never a
// crash, and whatever is accepted is consistent.
//
// Every input is a whole file. A header that parses must describe a layout
// the tool's own header writer reproduces (the same values parse back from
// it); a file the reader opens must yield exactly the frames its header
// gives, each a finite number, or fail with a message naming the file.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "signal_fuzz_file.h"
#include "signalio/npy_header.h"
#include "signalio/signal_reader.h"
#include "text_model.h"

namespace brindlevar::fuzz {
namespace {

void CheckHeader(std::string_view bytes) {
  NpyHeader header;
  const std::string error = ParseNpyHeader(bytes, header);
  if (!error.empty()) return;
  Check(header.channels >= 1, "a parsed header without channels");
  Check(header.dataOffset <= bytes.size(), "the samples start past the bytes read");
  const std::string again =
      FormatNpyHeader(header.doubles, header.twoDimensional, header.frames, header.channels);
  Check(again.size() % 64 == 0, "a written header is not a multiple of 64 bytes");
  NpyHeader reread;
  Check(ParseNpyHeader(again, reread).empty(), "a written header does not parse");
  Check(reread.doubles == header.doubles && reread.frames == header.frames &&
            reread.channels == header.channels && reread.twoDimensional == header.twoDimensional,
        "a written header parses to another layout");
}

void CheckReader(const std::string& path) {
  std::unique_ptr<SignalReader> reader;
  const Outcome opened = OpenSignalReader({path, SignalFormat::kNpy}, reader);
  if (!opened.ok) {
    Check(opened.message.rfind(path + ": ", 0) == 0, "a failure that does not name the file",
          opened.message);
    return;
  }
  const SignalInfo& info = reader->Info();
  Check(info.frames.has_value(), "an opened NumPy file without a number of frames");
  SignalBlock block;
  std::uint64_t frames = 0;
  for (;;) {
    const Outcome read = reader->Read(block, 7);
    if (!read.ok) {
      Check(read.message.rfind(path + ": ", 0) == 0, "a failure that does not name the file",
            read.message);
      return;
    }
    if (block.Frames() == 0) break;
    Check(block.values.size() == block.Frames() * info.channels, "a block of part frames");
    for (const double value : block.values)
      Check(std::isfinite(value), "a sample that is no number");
    frames += block.Frames();
  }
  Check(frames == *info.frames, "the frames read differ from the header's shape");
}

}  // namespace
}  // namespace brindlevar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlevar::fuzz;
  static const SignalFuzzFile file(".npy");
  CheckHeader(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckReader(file.Hold(data, size));
  return 0;
}
