#include "signalio/csv_row.h"

#include "report/message_text.h"
#include "textio/text_value_reader.h"

namespace brindlevar {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The quoted field starting at row[pos] (the opening quote); pos moves past
// the closing quote.
std::string TakeQuoted(std::string_view row, std::size_t& pos, CsvField& field) {
  const std::size_t start = pos++;
  for (;;) {
    const std::size_t quote = row.find('"', pos);
    if (quote == std::string_view::npos) return "no closing quote";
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

std::string SplitCommas(std::string_view row, std::vector<CsvField>& fields) {
  std::size_t pos = 0;
  for (;;) {
    CsvField field;
    while (pos < row.size() && IsBlank(row[pos])) ++pos;
    const std::string column = "column " + std::to_string(fields.size() + 1) + ": ";
    if (pos < row.size() && row[pos] == '"') {
      if (std::string error = TakeQuoted(row, pos, field); !error.empty()) return column + error;
      while (pos < row.size() && IsBlank(row[pos])) ++pos;
      if (pos < row.size() && row[pos] != ',') return column + "text after the closing quote";
    } else {
      const std::size_t end = std::min(row.find(',', pos), row.size());
      std::size_t last = end;
      while (last > pos && IsBlank(row[last - 1])) --last;
      field.text = std::string(row.substr(pos, last - pos));
      if (field.text.find('"') != std::string::npos) {
        return column + "a quote inside a field that does not start with one";
      }
      field.value = field.text;
      pos = end;
    }
    fields.push_back(std::move(field));
    if (pos >= row.size()) return "";
    ++pos;  // the comma
  }
}

std::string SplitBlanks(std::string_view row, std::vector<CsvField>& fields) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < row.size() && IsBlank(row[pos])) ++pos;
    if (pos == row.size()) return "";
    std::size_t end = pos;
    while (end < row.size() && !IsBlank(row[end])) ++end;
    CsvField field;
    field.text = std::string(row.substr(pos, end - pos));
    field.value = field.text;
    fields.push_back(std::move(field));
    pos = end;
  }
}

}  // namespace

char CsvDelimiter(std::string_view firstRow) {
  return firstRow.find(',') != std::string_view::npos ? ',' : ' ';
}

std::string SplitCsvRow(std::string_view row, char delimiter, std::vector<CsvField>& fields) {
  fields.clear();
  return delimiter == ',' ? SplitCommas(row, fields) : SplitBlanks(row, fields);
}

std::string CsvNumber(const CsvField& field, double& value) {
  if (field.value.empty()) return "missing value";
  // The reader's grammar reads "1.5 x" as 1.5 followed by more text; in a
  // field that is no number.
  bool blank = false;
  for (const char c : field.value) blank = blank || IsBlank(c);
  const ReadStatus status =
      blank ? ReadStatus::kTrailingText : TextValueReader::ParseDoubleStatus(field.value, value);
  switch (status) {
    case ReadStatus::kOk:
      return "";
    case ReadStatus::kOutOfRange:
      return Quoted(field.value) + " is beyond the largest double";
    case ReadStatus::kDecimalComma:
      return Quoted(field.value) + " is not a number (a decimal comma?)";
    case ReadStatus::kBinaryData:
      return "a NUL byte: not a text file";
    default:
      return Quoted(field.value) + " is not a number";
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
