// The tool's own text: a count line N, then one sample per line; the
// reading and writing of each value are textio's.
#include <unistd.h>

#include "report/read_messages.h"
#include "signal_parts.h"
#include "stream/sample_source.h"
#include "textio/file_failure.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {

// Both ways of opening are judged by IsOpen afterwards, so one message covers standard input and
// named files.
Outcome OpenTextInput(const std::string& path, const std::string& name, TextValueReader& reader) {
  if (path == "-") {
    reader.OpenDescriptor(STDIN_FILENO);
  } else {
    reader.Open(path.c_str());
  }
  if (!reader.IsOpen()) return Outcome::Failure(OpenFailureMessage(name, reader));
  return Outcome::Success();
}
namespace {

// Reads one channel, with reader_ supplying the lines and source_ turning them into blocks. Open
// must succeed before Read, because source_ is empty until then.
class TextReader : public SignalReader {
 public:
  Outcome Open(const InputRequest& request) {
    name_ = InputName(request.path);
    info_.format = SignalFormat::kText;
    info_.type = SampleType::kText;
    if (Outcome o = OpenTextInput(request.path, name_, reader_); !o.ok) return o;
    if (request.countLine) {
      if (Outcome o = ReadCount(); !o.ok) return o;
    }
    source_.emplace(reader_, name_, info_.count);
    return Outcome::Success();
  }

  // samples_ is kept between calls and copied into block with its line numbers as places, which
  // Place later words as "line n". If the source fails, the samples it had read are not passed on.
  Outcome Read(SignalBlock& block, std::size_t frames) override {
    block.Clear();
    block.channels = 1;
    if (Outcome o = source_->Read(samples_, frames); !o.ok) return o;
    block.values = samples_.samples;
    block.places = samples_.lines;
    return Outcome::Success();
  }

 private:
  Outcome ReadCount() {
    std::uint32_t n = 0;
    reader_.ReadLineAsUnsigned(n);
    const ReadStatus status = reader_.LastStatus();
    if (status != ReadStatus::kOk) {
      std::string message = ReadFailureMessage(name_, reader_, "sample count", "N on line 1");
      // A first line that is no whole number is most often a first sample.
      if (status == ReadStatus::kNotANumber || status == ReadStatus::kNotAnInteger ||
          status == ReadStatus::kTrailingText) {
        message += "; if the input has no count line, use --no-count";
      }
      return Outcome::Failure(message);
    }
    info_.count = n;
    // The count line holds the last sample's index, so N = 4 announces 5 frames. Widening before
    // adding keeps N = 4294967295 from wrapping to 0.
    info_.frames = std::uint64_t{n} + 1;
    return Outcome::Success();
  }

  TextValueReader reader_;
  // Optional because it can be built only once Open has a working reader_ and has dealt with the
  // count.
  std::optional<SampleSource> source_;
  SampleBlock samples_;
};

// Call Open, then Write for each block, then Finish. Errors are picked up from writer_ after each
// of these steps and turned into a message with its error number.
class TextWriter : public SignalWriter {
 public:
  Outcome Open(const OutputRequest& request) {
    name_ = request.name;
    if (request.channels != 1) {
      return Outcome::UsageFailure(name_ + ": a text file holds one channel, not " +
                                   std::to_string(request.channels) +
                                   "; choose one with --column or write csv");
    }
    writer_.OpenDescriptor(request.fd);
    if (!writer_.IsOpen()) return Failure(FileOperation::kCreate);
    writer_.SetBuffered(!request.lineFlush);
    writer_.SetSignificantDigits(request.digits);
    writer_.SetLineFeedOnly(request.lineFeedOnly);
    if (request.count) writer_.WriteUnsigned(*request.count);
    return writer_.Failed() ? Failure(FileOperation::kWrite) : Outcome::Success();
  }

  Outcome Write(const SignalBlock& block) override {
    // Failure is asked about once per block, after the loop, rather than for each value.
    for (const double value : block.values) writer_.WriteDouble(value);
    return writer_.Failed() ? Failure(FileOperation::kWrite) : Outcome::Success();
  }

  Outcome Finish() override {
    // Closing comes before the check because buffered values may reach the file only now, so a
    // full disk can first show here.
    writer_.Close();
    return writer_.Failed() ? Failure(FileOperation::kWrite) : Outcome::Success();
  }

 private:
  Outcome Failure(FileOperation operation) const {
    return Outcome::Failure(FileFailure(name_, operation, writer_.ErrorNumber()));
  }

  std::string name_;
  TextValueWriter writer_;
};

}  // namespace

Outcome OpenTextReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader) {
  return OpenPart<TextReader>(request, reader);
}

Outcome OpenTextWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer) {
  return OpenPart<TextWriter>(request, writer);
}

}  // namespace brindlevar
