// The CSV reader on arbitrary text: never a crash, and whatever it accepts
// comes back unchanged when written by the CSV writer and read again.
//
// Byte 0 chooses the column that must hold numbers (its low bits; 0xff: all
// of them); the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "signal_fuzz_file.h"
#include "signalio/signal_reader.h"
#include "signalio/signal_writer.h"
#include "text_model.h"

namespace brindlevar::fuzz {
namespace {

// Values and fields run in parallel, row after row: entry i belongs to column i % info.channels.
struct Table {
  SignalInfo info;
  std::vector<double> values;
  std::vector<std::string> fields;
};

// Reads the CSV file at path; empty on a failure (which must name the file).
std::optional<Table> ReadTable(const std::string& path, std::optional<std::size_t> numbersIn) {
  std::unique_ptr<SignalReader> reader;
  Outcome outcome = OpenSignalReader({path, SignalFormat::kCsv}, reader);
  Table table;
  if (outcome.ok) {
    table.info = reader->Info();
    if (numbersIn) reader->NumbersOnlyIn(*numbersIn);
    SignalBlock block;
    // Ends on a failure or on an empty block, which marks the end of the file. Asking for 5 frames
    // at a time spreads longer tables over several reads.
    while ((outcome = reader->Read(block, 5)).ok && block.Frames() > 0) {
      Check(block.values.size() == block.Frames() * table.info.channels &&
                block.fields.size() == block.values.size(),
            "a block of part rows");
      table.values.insert(table.values.end(), block.values.begin(), block.values.end());
      table.fields.insert(table.fields.end(), block.fields.begin(), block.fields.end());
    }
  }
  if (!outcome.ok) {
    Check(outcome.message.rfind(path + ": ", 0) == 0, "a failure that does not name the file",
          outcome.message);
    // Rows gathered before a late failure are dropped, so a table is returned only for a file read
    // to its end.
    return std::nullopt;
  }
  return table;
}

// The table written back as CSV: the numeric column with 17 digits, the
// others copied.
void WriteTable(const std::string& path, const Table& table, std::optional<std::size_t> numbersIn) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "cannot create the copy");
  OutputRequest request;
  request.fd = fd;
  request.name = path;
  request.format = SignalFormat::kCsv;
  request.channels = table.info.channels;
  request.columnNames = table.info.columnNames;
  request.delimiter = table.info.delimiter;
  // Seventeen significant digits identify a double: 0.1 becomes 0.10000000000000001, which reads
  // back to the same bits.
  request.digits = 17;
  for (std::size_t c = 0; c < table.info.channels; ++c) {
    // With three channels and numbersIn 1 the flags are true, false, true; without numbersIn they
    // are all false.
    request.copiedColumns.push_back(numbersIn && *numbersIn != c);
  }
  std::unique_ptr<SignalWriter> writer;
  Check(OpenSignalWriter(request, writer).ok, "the copy cannot be opened");
  SignalBlock block;
  block.channels = table.info.channels;
  block.values = table.values;
  block.fields = table.fields;
  // One place per row: 12 values in 3 channels give 4. The division needs at least one channel.
  block.places.resize(table.values.size() / table.info.channels);
  Check(writer->Write(block).ok && writer->Finish().ok, "the copy cannot be written");
  close(fd);
}

}  // namespace
}  // namespace brindlevar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlevar::fuzz;
  if (size == 0) return 0;
  static const SignalFuzzFile file(".csv");
  static const SignalFuzzFile copy(".copy.csv");
  std::optional<std::size_t> numbersIn;
  // 0x0a picks column 2. 0xfe still picks column 6, since only 0xff leaves numbersIn empty.
  if (data[0] != 0xff) numbersIn = data[0] & 7;
  const std::optional<Table> table = ReadTable(file.Hold(data + 1, size - 1), numbersIn);
  // Rejected input is a valid result; ReadTable has already checked its message.
  if (!table) return 0;
  for (std::size_t i = 0; i < table->values.size(); ++i) {
    // With three channels and numbersIn 1, entry 4 is numeric because 4 % 3 is 1.
    const bool numeric = !numbersIn || i % table->info.channels == *numbersIn;
    Check(!numeric || std::isfinite(table->values[i]), "a numeric field that is no number");
  }
  WriteTable(copy.path(), *table, numbersIn);
  const std::optional<Table> again = ReadTable(copy.path(), numbersIn);
  Check(again.has_value(), "the copy does not read back");
  Check(again->info.channels == table->info.channels &&
            again->info.columnNames == table->info.columnNames &&
            again->info.delimiter == table->info.delimiter,
        "the copy has other columns");
  // Must come before the loop, which indexes both tables by the first one's size.
  Check(again->values.size() == table->values.size(), "the copy has other rows");
  for (std::size_t i = 0; i < table->values.size(); ++i) {
    const double a = table->values[i];
    const double b = again->values[i];
    // Comparing bytes tells -0.0 from 0.0, which == would not. NaNs match whatever their bits, as
    // a column not held to numbers may contain them.
    Check(std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)),
          "a value of the copy differs", table->fields[i] + " vs " + again->fields[i]);
  }
  return 0;
}
