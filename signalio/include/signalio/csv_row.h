// One row of a CSV file split into its fields.
//
// With ',' as the delimiter the fields are separated by commas and trimmed
// of the spaces and tabs around them; a field may be enclosed in double
// quotes (a comma then belongs to it, and "" inside stands for one quote).
// With ' ' the fields are separated by runs of spaces and tabs, and the
// space at the ends of the line is ignored. A field is a number by the
// tool's one number grammar (textio's reader), the whole field and nothing
// else.
#ifndef BRINDLEVAR_SIGNALIO_CSV_ROW_H
#define BRINDLEVAR_SIGNALIO_CSV_ROW_H

#include <string>
#include <string_view>
#include <vector>

namespace brindlevar {

struct CsvField {
  std::string text;   // as in the file, quotes included, surrounding space trimmed
  std::string value;  // without the quotes
};

// The delimiter of a file from its first row: ',' when it holds a comma,
// else ' '.
char CsvDelimiter(std::string_view firstRow);

struct CsvRowSplit {
  std::string error;  // "" or what is wrong ("column 3: text after the closing quote")
  // The error is a quote still open at the end of the row, in this column
  // (from 1; 0: another error): the field goes on past a line break, or its
  // closing quote is missing, and only the lines after it tell which.
  std::size_t openQuoteColumn = 0;
};

// Splits `row` (a line without its line end) into fields: at most
// kMaxChannels of them (signalio/signal_limits.h); a longer row is an error
// that counts them all, and costs no more memory than the limit.
CsvRowSplit SplitCsvRow(std::string_view row, char delimiter, std::vector<CsvField>& fields);

// The field's value as a number: "" when it is one, else why not ("'abc' is
// not a number", "missing value"), the text cut as messages cut it.
std::string CsvNumber(const CsvField& field, double& value);

// A name as a field of the header row: with commas, quoted when it holds a
// comma or a quote, is empty, or has blanks at its ends; with blanks, as it is.
std::string CsvQuoted(std::string_view name, char delimiter);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_CSV_ROW_H
