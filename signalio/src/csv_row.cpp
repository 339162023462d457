#include "signalio/csv_row.h"

#include <algorithm>

#include "report/message_text.h"
#include "signalio/signal_limits.h"
#include "textio/text_value_reader.h"

namespace brindlevar {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Keeps a row's fields up to the channel limit, and counts those beyond it
// without keeping them.
class FieldSink {
 public:
  explicit FieldSink(std::vector<CsvField>& fields) : fields_(fields) {}
  void Add(CsvField&& field) {
    if (fields_.size() < kMaxChannels) {
      fields_.push_back(std::move(field));
    } else {
      ++beyond_;
    }
  }
  std::size_t Count() const { return fields_.size() + beyond_; }
  CsvRowSplit Done() const {
    if (beyond_ == 0) return {};
    return {TooManyChannels(std::to_string(Count()) + " columns"), 0};
  }

 private:
  std::vector<CsvField>& fields_;
  std::size_t beyond_ = 0;
};

std::string ColumnPrefix(std::size_t column) { return "column " + std::to_string(column) + ": "; }

// The quoted field starting at row[pos] (the opening quote); pos moves past
// the closing quote.
std::string TakeQuoted(std::string_view row, std::size_t& pos, CsvField& field) {
  const std::size_t start = pos++;
  for (;;) {
    const std::size_t quote = row.find('"', pos);
    if (quote == std::string_view::npos) return "a quote that is still open at the end of the line";
    field.value.append(row.substr(pos, quote - pos));
    pos = quote + 1;
    if (pos < row.size() && row[pos] == '"') {
      field.value += '"';
      ++pos;
      continue;
    }
    field.text = std::string(row.substr(start, pos - start));
    return "";
  }
}

CsvRowSplit SplitCommas(std::string_view row, std::vector<CsvField>& fields) {
  FieldSink sink(fields);
  std::size_t pos = 0;
  for (;;) {
    CsvField field;
    while (pos < row.size() && IsBlank(row[pos])) ++pos;
    const std::size_t column = sink.Count() + 1;
    if (pos < row.size() && row[pos] == '"') {
      if (std::string error = TakeQuoted(row, pos, field); !error.empty()) {
        return {ColumnPrefix(column) + error, column};
      }
      while (pos < row.size() && IsBlank(row[pos])) ++pos;
      if (pos < row.size() && row[pos] != ',') {
        return {ColumnPrefix(column) + "text after the closing quote"};
      }
    } else {
      const std::size_t end = std::min(row.find(',', pos), row.size());
      std::size_t last = end;
      while (last > pos && IsBlank(row[last - 1])) --last;
      field.text = std::string(row.substr(pos, last - pos));
      if (field.text.find('"') != std::string::npos) {
        return {ColumnPrefix(column) + "a quote inside a field that does not start with one"};
      }
      field.value = field.text;
      pos = end;
    }
    sink.Add(std::move(field));
    if (pos >= row.size()) return sink.Done();
    ++pos;  // the comma
  }
}

// Blanks separate the fields and quotes group nothing, but an odd number of
// them is a quoted field that a line break has split.
CsvRowSplit SplitBlanks(std::string_view row, std::vector<CsvField>& fields) {
  FieldSink sink(fields);
  std::size_t pos = 0;
  std::size_t quotes = 0;
  std::size_t lastQuoteColumn = 0;
  for (;;) {
    while (pos < row.size() && IsBlank(row[pos])) ++pos;
    if (pos == row.size()) break;
    std::size_t end = pos;
    while (end < row.size() && !IsBlank(row[end])) ++end;
    CsvField field;
    field.text = std::string(row.substr(pos, end - pos));
    field.value = field.text;
    if (const auto n =
            static_cast<std::size_t>(std::count(field.text.begin(), field.text.end(), '"'));
        n > 0) {
      quotes += n;
      lastQuoteColumn = sink.Count() + 1;
    }
    sink.Add(std::move(field));
    pos = end;
  }
  if (quotes % 2 != 0) {
    return {ColumnPrefix(lastQuoteColumn) + "a quote that is still open at the end of the line",
            lastQuoteColumn};
  }
  return sink.Done();
}

}  // namespace

char CsvDelimiter(std::string_view firstRow) {
  return firstRow.find(',') != std::string_view::npos ? ',' : ' ';
}

CsvRowSplit SplitCsvRow(std::string_view row, char delimiter, std::vector<CsvField>& fields) {
  fields.clear();
  return delimiter == ',' ? SplitCommas(row, fields) : SplitBlanks(row, fields);
}

std::string CsvNumber(const CsvField& field, double& value) {
  if (field.value.empty()) return "missing value";
  // The reader's grammar reads "1.5 x" (or "1.5\f,") as 1.5 followed by
  // more text; in a field that is no number. Any white space of that
  // grammar counts, not only the blanks that separate fields.
  const bool blank = field.value.find_first_of(" \t\n\v\f\r") != std::string::npos;
  const ReadStatus status =
      blank ? ReadStatus::kTrailingText : TextValueReader::ParseDoubleStatus(field.value, value);
  switch (status) {
    case ReadStatus::kOk:
      return "";
    case ReadStatus::kOutOfRange:
      return QuotedCut(field.value) + " is beyond the largest double";
    case ReadStatus::kDecimalComma:
      return QuotedCut(field.value) + " is not a number (a decimal comma?)";
    case ReadStatus::kBinaryData:
      return "a NUL byte: not a text file";
    default:
      return QuotedCut(field.value) + " is not a number";
  }
}

std::string CsvQuoted(std::string_view name, char delimiter) {
  // Fields separated by blanks hold no blanks and take no quotes.
  if (delimiter == ' ') return std::string(name);
  const bool plain = !name.empty() && name.find(delimiter) == std::string_view::npos &&
                     name.find('"') == std::string_view::npos && !IsBlank(name.front()) &&
                     !IsBlank(name.back());
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace brindlevar
