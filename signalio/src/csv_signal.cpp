// CSV: columns of numbers, one frame per row, an optional header row.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "files/write_all.h"
#include "report/message_text.h"
#include "report/read_messages.h"
#include "signal_parts.h"
#include "signalio/csv_row.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {
namespace {

bool IsBlankRow(const std::string& row) {
  return row.find_first_not_of(" \t") == std::string::npos;
}

// Spreadsheets write a UTF-8 byte-order mark before the header row; it is
// no part of the first column's name.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines looked at after a row whose quote is still open, to tell a field
// with a line break from a quote never closed; a file that is neither ends
// the search there rather than being read to its end.
constexpr int kQuoteLookAhead = 100;

class CsvReader : public SignalReader {
 public:
  Outcome Open(const InputRequest& request) {
    name_ = InputName(request.path);
    info_.format = SignalFormat::kCsv;
    info_.type = SampleType::kText;
    if (Outcome o = OpenTextInput(request.path, name_, reader_); !o.ok) return o;
    std::string row;
    if (Outcome o = NextRow(row); !o.ok) return o;
    if (ended_) return Outcome::Failure(name_ + ": holds no row");
    info_.delimiter = CsvDelimiter(row);
    if (Outcome o = Split(row); !o.ok) return o;
    info_.channels = fields_.size();
    bool anyNumber = false;
    for (const CsvField& field : fields_) {
      double value = 0.0;
      anyNumber = anyNumber || CsvNumber(field, value).empty();
    }
    if (anyNumber) {
      pending_ = true;  // the first row is data
    } else {
      for (const CsvField& field : fields_) info_.columnNames.push_back(field.value);
    }
    return Outcome::Success();
  }

  void NumbersOnlyIn(std::size_t column) override { numbersOnlyIn_ = column; }

  Outcome Read(SignalBlock& block, std::size_t frames) override {
    block.Clear();
    block.channels = info_.channels;
    std::string row;
    while (block.Frames() < frames) {
      if (!pending_) {
        if (Outcome o = NextRow(row); !o.ok) return o;
        if (ended_) break;
        if (Outcome o = Split(row); !o.ok) return o;
      }
      pending_ = false;
      if (Outcome o = Take(block); !o.ok) return o;
    }
    return Outcome::Success();
  }

 private:
  // The next row that is not blank; ended_ at the end of the file.
  Outcome NextRow(std::string& row) {
    for (;;) {
      if (reader_.PeekChar() < 0) {
        if (reader_.ReadError() != 0 || reader_.LastStatus() == ReadStatus::kBinaryData) {
          return Outcome::Failure(ReadFailureMessage(name_, reader_, "row", ""));
        }
        ended_ = true;
        return Outcome::Success();
      }
      row = reader_.ReadLine();
      ++line_;
      if (reader_.LastStatus() == ReadStatus::kBinaryData || reader_.ReadError() != 0) {
        return Outcome::Failure(ReadFailureMessage(name_, reader_, "row", ""));
      }
      if (line_ == 1 && row.starts_with(kByteOrderMark)) row.erase(0, kByteOrderMark.size());
      if (!IsBlankRow(row)) return Outcome::Success();
    }
  }

  Outcome Split(const std::string& row) {
    CsvRowSplit split = SplitCsvRow(row, info_.delimiter, fields_);
    if (split.error.empty()) return Outcome::Success();
    const std::string where = name_ + ": line " + std::to_string(line_) + ", ";
    if (split.openQuoteColumn == 0) return Outcome::Failure(where + split.error);
    return Outcome::Failure(where + "column " + std::to_string(split.openQuoteColumn) + ": " +
                            OpenQuote(row));
  }

  // What a row whose quote is still open at its end holds: a field with a
  // line break (its quote closes on a later line), or a quote never closed.
  std::string OpenQuote(const std::string& row) {
    const std::uint64_t first = line_;
    std::size_t quotes = static_cast<std::size_t>(std::count(row.begin(), row.end(), '"'));
    for (int n = 0; n < kQuoteLookAhead && reader_.PeekChar() >= 0; ++n) {
      const std::string next = reader_.ReadLine();
      if (reader_.LastStatus() != ReadStatus::kOk) break;
      quotes += static_cast<std::size_t>(std::count(next.begin(), next.end(), '"'));
      if (quotes % 2 == 0) {
        return "a quoted field that holds a line break (it goes on to line " +
               std::to_string(first + static_cast<std::uint64_t>(n) + 1) +
               "); the tool reads one row per line";
      }
    }
    if (reader_.PeekChar() < 0) return "a quote that is never closed before the end of the file";
    return "a quote that is not closed on its line nor on the " + std::to_string(kQuoteLookAhead) +
           " lines after it";
  }

  std::string ColumnName(std::size_t column) const {
    std::string name = "column " + std::to_string(column + 1);
    if (column < info_.columnNames.size()) {
      name += " (" + QuotedCut(info_.columnNames[column]) + ")";
    }
    return name;
  }

  // The fields of the row just split, as one frame of block.
  Outcome Take(SignalBlock& block) {
    const std::string where = name_ + ": line " + std::to_string(line_) + ": ";
    if (fields_.size() != info_.channels) {
      return Outcome::Failure(where + std::to_string(fields_.size()) +
                              (fields_.size() == 1 ? " field" : " fields") +
                              ", but the first row has " + std::to_string(info_.channels));
    }
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      double value = std::numeric_limits<double>::quiet_NaN();
      if (!numbersOnlyIn_ || *numbersOnlyIn_ == column) {
        if (std::string error = CsvNumber(fields_[column], value); !error.empty()) {
          return Outcome::Failure(where + ColumnName(column) + ": " + error);
        }
      }
      block.values.push_back(value);
      block.fields.push_back(std::move(fields_[column].text));
    }
    block.places.push_back(line_);
    return Outcome::Success();
  }

  TextValueReader reader_;
  std::vector<CsvField> fields_;
  std::optional<std::size_t> numbersOnlyIn_;
  std::uint64_t line_ = 0;
  bool pending_ = false;
  bool ended_ = false;
};

class CsvWriter : public SignalWriter {
 public:
  Outcome Open(const OutputRequest& request) {
    request_ = request;
    lineEnd_ = request.lineFeedOnly ? "\n" : "\r\n";
    if (!request.columnNames.empty()) {
      KeepByteOrderMark(request.columnNames.front());
      for (std::size_t i = 0; i < request.columnNames.size(); ++i) {
        if (i > 0) text_ += request.delimiter;
        text_ += CsvQuoted(request.columnNames[i], request.delimiter);
      }
      text_ += lineEnd_;
    }
    return Flush(request.lineFlush);
  }

  Outcome Write(const SignalBlock& block) override {
    const std::size_t channels = block.channels;
    char number[kMaxDoubleTextLength];
    if (atStart_ && block.Frames() > 0 && !request_.copiedColumns.empty() &&
        request_.copiedColumns[0]) {
      KeepByteOrderMark(block.fields[0]);
    }
    // An empty block (an aligned output's first, say) writes nothing: the
    // file's first bytes are still to come.
    if (block.Frames() > 0) atStart_ = false;
    for (std::size_t frame = 0; frame < block.Frames(); ++frame) {
      for (std::size_t c = 0; c < channels; ++c) {
        if (c > 0) text_ += request_.delimiter;
        const std::size_t i = frame * channels + c;
        if (c < request_.copiedColumns.size() && request_.copiedColumns[c]) {
          text_ += block.fields[i];
        } else {
          text_.append(number, FormatDoubleDigits(block.values[i], request_.digits, number));
        }
      }
      text_ += lineEnd_;
      if (Outcome o = Flush(request_.lineFlush); !o.ok) return o;
    }
    return Outcome::Success();
  }

  Outcome Finish() override { return Flush(true); }

 private:
  // The reader takes a mark at the start of the file for no part of the
  // first row; a first field that starts with one keeps it behind another.
  void KeepByteOrderMark(const std::string& firstField) {
    if (firstField.starts_with(kByteOrderMark)) text_ += kByteOrderMark;
    atStart_ = false;
  }

  Outcome Flush(bool now) {
    if (!now && text_.size() < kWriterBufferSize) return Outcome::Success();
    Outcome outcome = WriteAll(request_.fd, text_, request_.name);
    text_.clear();
    return outcome;
  }

  OutputRequest request_;
  std::string lineEnd_;
  std::string text_;
  bool atStart_ = true;  // nothing written yet
};

}  // namespace

Outcome OpenCsvReader(const InputRequest& request, std::unique_ptr<SignalReader>& reader) {
  return OpenPart<CsvReader>(request, reader);
}

Outcome OpenCsvWriter(const OutputRequest& request, std::unique_ptr<SignalWriter>& writer) {
  return OpenPart<CsvWriter>(request, writer);
}

}  // namespace brindlevar
