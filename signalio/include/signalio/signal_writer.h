// Writing frames x channels of doubles into a signal file of any format.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_WRITER_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_WRITER_H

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

struct OutputRequest {
  int fd = -1;       // where to write, from its start; not taken over
  std::string name;  // the output as messages name it
  SignalFormat format = SignalFormat::kText;
  SampleType type = SampleType::kText;  // one the format stores
  std::size_t channels = 1;
  double rate = 0.0;  // Hz; audio needs one
  // Frames that will be written, when known now: a NumPy header written
  // into a stream must give its shape before the data.
  std::optional<std::uint64_t> frames;
  // Text: the count line to write; empty for none.
  std::optional<std::uint32_t> count;
  // Text and CSV.
  int digits = 6;
  bool lineFeedOnly = false;
  bool lineFlush = false;
  // CSV: the header row (none when empty), the delimiter, and the columns
  // written from SignalBlock::fields (copied unchanged) instead of values.
  std::vector<std::string> columnNames;
  char delimiter = ',';
  std::vector<bool> copiedColumns;
};

class SignalWriter {
 public:
  virtual ~SignalWriter() = default;
  // Writes the frames of block (block.channels must be the request's).
  virtual Outcome Write(const SignalBlock& block) = 0;
  // Completes the file (headers that give sizes, buffers); nothing may be
  // written after it.
  virtual Outcome Finish() = 0;
  // Integer PCM: samples beyond full scale, written clipped.
  std::uint64_t Clipped() const { return clipped_; }

 protected:
  std::uint64_t clipped_ = 0;
};

// Checks the request (a rate for audio, a type the format stores, a size a
// stream can be given up front) and writes what comes before the samples.
Outcome OpenSignalWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_WRITER_H
