// Reading a signal file of any format as frames x channels of doubles.
//
// Every reader refuses what it cannot read as it is (a truncated or corrupt
// file, a header that disagrees with the data, a value that is no finite
// number) with one line naming the file and the place (line, frame, byte),
// never with a guess.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_READER_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/outcome.h"
#include "signalio/signal_block.h"
#include "signalio/signal_format.h"

namespace brindlevar {

struct SignalInfo {
  SignalFormat format = SignalFormat::kText;
  std::size_t channels = 1;
  double rate = 0.0;  // Hz; 0: the file does not say (everything but audio)
  SampleType type = SampleType::kText;
  // Frames in the file, when known before reading them: from a header, a
  // count line or the size of a regular file.
  std::optional<std::uint64_t> frames;
  // Text: N of the count line; empty without one.
  std::optional<std::uint32_t> count;
  // CSV: the header row's names as written (quotes removed); empty when the
  // file has no header row. Its delimiter: ',' or ' ' (any white space).
  std::vector<std::string> columnNames;
  char delimiter = ',';
};

struct InputRequest {
  std::string path;  // "-": standard input
  SignalFormat format = SignalFormat::kText;
  std::size_t rawChannels = 1;  // f32, f64: channels interleaved in the file
  bool countLine = true;        // text: whether it starts with the count line
};

class SignalReader {
 public:
  virtual ~SignalReader() = default;
  const SignalInfo& Info() const { return info_; }
  // The input as messages name it: its path, or "standard input".
  const std::string& Name() const { return name_; }

  // The next frames, at most `frames` of them, into block (emptied first);
  // an empty block means the signal has ended.
  virtual Outcome Read(SignalBlock& block, std::size_t frames) = 0;
  // Binary files that are regular files can go to any frame, the next Read
  // starting there.
  virtual bool CanSeek() const { return false; }
  virtual Outcome Seek(std::uint64_t frame);
  // CSV: only column `column` (from 0) must hold numbers; the others are
  // copied as text and their values are NaN. Other formats ignore it.
  virtual void NumbersOnlyIn(std::size_t column) { static_cast<void>(column); }
  // "line 5" or "frame 17" for a place of SignalBlock::places.
  std::string Place(std::uint64_t place) const;

 protected:
  SignalInfo info_;
  std::string name_;
};

// Opens the input and reads its header (the count line, the CSV header row,
// the audio or NumPy header). Fails, naming the file, when it cannot.
Outcome OpenSignalReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_READER_H
