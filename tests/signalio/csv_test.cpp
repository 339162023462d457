/*
 * Checks CSV input and output on two levels: single rows split in memory, and whole files written
 * to a temporary directory and read back. The row tests call SplitCsvRow, CsvNumber and CsvQuoted
 * directly, where an empty error string means success. The file tests go through ReadWholeSignal,
 * which collects the blocks a reader delivers until an empty one, and through WriteSignal. Each
 * field travels in two forms: its text as it stood in the row, so that a column can be copied
 * unchanged, and the value without quotes, from which the number comes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "signal_files.h"
#include "signalio/csv_row.h"
#include "signalio/signal_limits.h"
#include "support/temp_dir.h"

namespace brindlevar {
namespace {

// Quotes stay in a field's text and are undone in its value, where a doubled quote becomes one:
// "say ""hi""" has the value say "hi". A comma between quotes does not split. With a comma as
// delimiter, empty fields count, so a,,c has three fields and t, has two. With a blank as
// delimiter, a run of spaces and tabs is one separator, and blanks at either end of the row add no
// field.
TEST(CsvRow, FieldsAreSplitTrimmedAndUnquoted) {
  const struct {
    const char* row;
    char delimiter;
    std::vector<std::string> texts;
    std::vector<std::string> values;
  } cases[] = {
      {"1,2.5,-3", ',', {"1", "2.5", "-3"}, {"1", "2.5", "-3"}},
      {" 1 ,\t2 ", ',', {"1", "2"}, {"1", "2"}},
      {"a,,c", ',', {"a", "", "c"}, {"a", "", "c"}},
      {"\"x, y\",\"say \"\"hi\"\"\"",
       ',',
       {"\"x, y\"", "\"say \"\"hi\"\"\""},
       {"x, y", "say \"hi\""}},
      {"t,", ',', {"t", ""}, {"t", ""}},
      {"  1  2\t\t3 ", ' ', {"1", "2", "3"}, {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    std::vector<CsvField> fields;
    ASSERT_EQ(SplitCsvRow(c.row, c.delimiter, fields).error, "") << c.row;
    // The loop below indexes the expected lists by the fields found, so a different count has to
    // end the test here.
    ASSERT_EQ(fields.size(), c.texts.size()) << c.row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].text, c.texts[i]) << c.row;
      EXPECT_EQ(fields[i].value, c.values[i]) << c.row;
    }
  }
}

TEST(CsvRow, BrokenQuotesAndFieldsThatAreNoNumbersAreNamed) {
  const struct {
    const char* row;
    char delimiter;
    const char* error;
    // The column, counted from 1, whose quote is still open at the end of the row. It is 0 for a
    // sound row and also for the other quote errors, so it tells a field that may go on in the
    // next line from one that is simply malformed.
    std::size_t openQuoteColumn;
  } rows[] = {
      {"1,\"abc", ',', "column 2: a quote that is still open at the end of the line", 2},
      {"\"a\"b,1", ',', "column 1: text after the closing quote", 0},
      {"1,a\"b", ',', "column 2: a quote inside a field that does not start with one", 0},
      // Blanks group nothing in quotes, but an odd number is a field cut
      // by a line break.
      {"x \"a", ' ', "column 2: a quote that is still open at the end of the line", 2},
      {"\"a b\" c", ' ', "", 0},
  };
  for (const auto& r : rows) {
    std::vector<CsvField> fields;
    const CsvRowSplit split = SplitCsvRow(r.row, r.delimiter, fields);
    EXPECT_EQ(split.error, r.error) << r.row;
    EXPECT_EQ(split.openQuoteColumn, r.openQuoteColumn) << r.row;
  }
  // A number has to fill the whole field: 1.5 x fails although it starts with one. The hint about
  // a decimal comma is given for 3,5 but not for a 9 followed by a form feed and a comma. Overflow
  // has its own message, and the word nan is refused as text. Of the 26 letters the message keeps
  // 24, then gives the full length.
  const struct {
    const char* value;
    const char* error;
  } numbers[] = {
      {"", "missing value"},
      {"abc", "'abc' is not a number"},
      {"1.5 x", "'1.5 x' is not a number"},
      {"9\f,", "'9\f,' is not a number"},
      {"3,5", "'3,5' is not a number (a decimal comma?)"},
      {"1e999", "'1e999' is beyond the largest double"},
      {"nan", "'nan' is not a number"},
      // Cut as every text from outside is, with its length.
      {"abcdefghijklmnopqrstuvwxyz",
       "'abcdefghijklmnopqrstuvwx\u2026' (26 characters) is not a number"},
  };
  for (const auto& n : numbers) {
    double value = 0.0;
    // Text and value are the same here because these samples carry no quotes. The number itself is
    // not looked at, just the error.
    EXPECT_EQ(CsvNumber({n.value, n.value}, value), n.error) << n.value;
  }
  // Quotes are added where the field needs them: time stays bare, while a,"b" is wrapped and its
  // inner quotes are doubled.
  EXPECT_EQ(CsvQuoted("time", ','), "time");
  EXPECT_EQ(CsvQuoted("a,\"b\"", ','), "\"a,\"\"b\"\"\"");
}

TEST(CsvFile, AHeaderRowNamesTheColumnsAndEveryRowIsAFrame) {
  testing::TempDir dir;
  // The empty third line yields no frame but still counts as a line, so the three frames have the
  // places 2, 4 and 5. The sample also mixes both line endings and leaves the last row without
  // one.
  const std::string path = dir.Write("t.csv", "time,value\r\n0,1.5\r\n\r\n0.5, -2\n1,3e1");
  // Blocks of two frames split the three rows into a full block and a shorter one.
  const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kCsv}, 2);
  ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
  EXPECT_EQ(read.info.columnNames, (std::vector<std::string>{"time", "value"}));
  EXPECT_EQ(read.info.channels, 2u);
  EXPECT_EQ(read.info.delimiter, ',');
  EXPECT_EQ(read.values, (std::vector<double>{0, 1.5, 0.5, -2, 1, 30}));
  EXPECT_EQ(read.places, (std::vector<std::uint64_t>{2, 4, 5}));
  EXPECT_EQ(read.fields, (std::vector<std::string>{"0", "1.5", "0.5", "-2", "1", "3e1"}));

  // A first row made of numbers is data, not a header, so no names are reported and 1 and 2 are
  // the first values.
  const std::string bare = dir.Write("b.csv", "1 2\n3 4\n");
  const testing::ReadSignal noHeader = testing::ReadWholeSignal({bare, SignalFormat::kCsv});
  ASSERT_TRUE(noHeader.outcome.ok) << noHeader.outcome.message;
  EXPECT_TRUE(noHeader.info.columnNames.empty());
  EXPECT_EQ(noHeader.info.delimiter, ' ');
  EXPECT_EQ(noHeader.values, (std::vector<double>{1, 2, 3, 4}));
}

TEST(CsvFile, OnlyTheFilteredColumnMustHoldNumbers) {
  testing::TempDir dir;
  const std::string path = dir.Write("t.csv", "when,value\n2024-01-01,1\n2024-01-02,2\n");
  const testing::ReadSignal all = testing::ReadWholeSignal({path, SignalFormat::kCsv});
  EXPECT_FALSE(all.outcome.ok);
  // The last argument is a column index counted from 0, so 1 selects value. The dates in column 0
  // then give NaN instead of an error, and their text still arrives in fields. Both lists run row
  // by row: index 2 is the date of the second row and index 3 its value.
  const testing::ReadSignal one = testing::ReadWholeSignal({path, SignalFormat::kCsv}, 3, 1);
  ASSERT_TRUE(one.outcome.ok) << one.outcome.message;
  EXPECT_TRUE(std::isnan(one.values[0]));
  EXPECT_EQ(one.values[3], 2.0);
  EXPECT_EQ(one.fields[2], "2024-01-02");
}

TEST(CsvFile, ABadRowIsRefusedNamingItsLineAndColumn) {
  using namespace std::string_literals;
  testing::TempDir dir;
  const struct {
    // A std::string rather than a C string, because one case holds a NUL byte: the octal escape
    // takes three digits, so the 2 after it is a character of its own.
    std::string text;
    const char* message;
  } cases[] = {
      {"t,v\n0,1\n1\n", "line 3: 1 field, but the first row has 2"},
      {"t,v\n0,1\n1,2,3\n", "line 3: 3 fields, but the first row has 2"},
      {"t,v\n0,1\n1,\n", "line 3: column 2 ('v'): missing value"},
      {"t,v\n0,1\n1,x\n", "line 3: column 2 ('v'): 'x' is not a number"},
      {"0,1\n1,1.2.3\n", "line 2: column 2: '1.2.3' is not a number"},
      {"t,v\n0,\"1\n", "line 2, column 2: a quote that is never closed before the end of the file"},
      {"t,\"v\nw\"\n0,1\n",
       "line 1, column 2: a quoted field that holds a line break (it goes on to line 2); the tool "
       "reads one row per line"},
      {"\"a\nb\",v\n1,2\n", "line 1, column 1: a quoted field that holds a line break"},
      {"t,\"v\n" + std::string(101, '\n') + "w\"\n",
       "line 1, column 2: a quote that is not closed on its line nor on the 100 lines after it"},
      {"t\n" + std::string(3000, 'x') + "\n",
       "line 2: column 1 ('t'): 'xxxxxxxxxxxxxxxxxxxxxxxx\u2026' (3000 characters) is not a "
       "number"},
      {std::string(3000, 'n') + "\nx\n",
       "line 2: column 1 ('nnnnnnnnnnnnnnnnnnnnnnnn\u2026' (3000 characters)): 'x' is not a "
       "number"},
      {"t,v\n0,1\n1,\0002\n"s, "line 3"},
      {"", "holds no row"},
      {"\n \n", "holds no row"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("bad.csv", c.text);
    // The checks fail inside the shared helper, so the trace is what tells which text was being
    // read.
    SCOPED_TRACE(c.text);
    testing::ExpectReadFails({path, SignalFormat::kCsv}, c.message);
  }
}

TEST(CsvRow, ARowOfMoreColumnsThanTheChannelLimitIsCountedNotKept) {
  for (const char delimiter : {',', ' '}) {
    std::string row = "0";
    // The row starts with one column and the loop adds kMaxChannels + 4, each as a delimiter and a
    // digit. That makes five too many, and the message has to give the full count although the
    // fields kept stop at the limit.
    for (std::size_t c = 1; c < kMaxChannels + 5; ++c) row += std::string(1, delimiter) + "0";
    std::vector<CsvField> fields;
    const CsvRowSplit split = SplitCsvRow(row, delimiter, fields);
    EXPECT_EQ(split.error, std::to_string(kMaxChannels + 5) + " columns: the tool reads at most " +
                               std::to_string(kMaxChannels) + " channels");
    EXPECT_EQ(fields.size(), kMaxChannels);
    row.resize(row.size() - 10);  // five columns fewer: at the limit
    // The vector still holds the fields of the first call. Its size stays at the limit, so a split
    // replaces old contents instead of appending to them.
    EXPECT_EQ(SplitCsvRow(row, delimiter, fields).error, "");
    EXPECT_EQ(fields.size(), kMaxChannels);
  }
}

TEST(CsvFile, AByteOrderMarkBeforeTheHeaderIsNoPartOfTheFirstName) {
  testing::TempDir dir;
  // The literals are broken after the mark because a hexadecimal escape takes in all hex digits
  // that follow, and a would be one. In the second text the mark stands alone on its line, which
  // then counts as blank, so 1,2 is the first row and there are no names.
  for (const char* text : {"\xEF\xBB\xBF"
                           "a,b\n1,2\n",
                           "\xEF\xBB\xBF\n1,2\n"}) {
    const std::string path = dir.Write("bom.csv", text);
    const testing::ReadSignal read = testing::ReadWholeSignal({path, SignalFormat::kCsv});
    ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
    EXPECT_EQ(read.values, (std::vector<double>{1, 2}));
    if (!read.info.columnNames.empty()) {
      EXPECT_EQ(read.info.columnNames, (std::vector<std::string>{"a", "b"}));
    }
  }
  // A name that starts with the mark itself keeps it through a copy.
  for (const char delimiter : {',', ' '}) {
    OutputRequest request;
    request.format = SignalFormat::kCsv;
    request.columnNames = {
        "\xEF\xBB\xBF"
        "x"};
    request.delimiter = delimiter;
    const std::string copy = dir.File("copy.csv");
    ASSERT_TRUE(testing::WriteSignal(copy, request, {1}).ok);
    const testing::ReadSignal read = testing::ReadWholeSignal({copy, SignalFormat::kCsv});
    ASSERT_TRUE(read.outcome.ok) << read.outcome.message;
    EXPECT_EQ(read.info.columnNames, request.columnNames);
    // So does a first row without a header whose first field is copied.
    request.columnNames = {};
    request.channels = 2;
    request.copiedColumns = {true, false};
    // Column 0 is copied, so the mark is written from fields and the 0 in its place among the
    // values is not used.
    ASSERT_TRUE(testing::WriteSignal(copy, request, {0, 1}, nullptr, {"\xEF\xBB\xBF", "1"}).ok);
    const testing::ReadSignal row = testing::ReadWholeSignal({copy, SignalFormat::kCsv}, 3, 1);
    ASSERT_TRUE(row.outcome.ok) << row.outcome.message;
    EXPECT_EQ(row.fields, (std::vector<std::string>{"\xEF\xBB\xBF", "1"}));
  }
  // Only at the start of the file: later it is text like any other.
  const std::string later = dir.Write("later.csv",
                                      "a,b\n1,\xEF\xBB\xBF"
                                      "2\n");
  testing::ExpectReadFails({later, SignalFormat::kCsv},
                           "column 2 ('b'): '\xEF\xBB\xBF"
                           "2' is not");
}

TEST(CsvFile, TheWriterWritesTheHeaderTheNumbersAndTheCopiedFieldsAsTheyWere) {
  testing::TempDir dir;
  OutputRequest request;
  request.format = SignalFormat::kCsv;
  request.channels = 2;
  request.columnNames = {"time", "a,b"};
  request.copiedColumns = {true, false};
  request.digits = 4;
  const std::string path = dir.File("out.csv");
  // Column 0 is copied, so 0.000 and the quoted 1.5 go out character for character, while x and y
  // are ignored because column 1 is written from its values. Four digits turn 1.0 / 3 into 0.3333.
  ASSERT_TRUE(testing::WriteSignal(path, request, {0, 1.0 / 3, 0, -2e-20}, nullptr,
                                   {"0.000", "x", "\"1.5\"", "y"})
                  .ok);
  EXPECT_EQ(testing::ReadFile(path), "time,\"a,b\"\r\n0.000,0.3333\r\n\"1.5\",-2e-020\r\n");
  // The same request is changed step by step, so two channels and four digits still apply.
  // WriteSignal truncates the file, which leaves nothing of the first output.
  request.lineFeedOnly = true;
  request.columnNames = {};
  request.copiedColumns = {};
  request.delimiter = ' ';
  ASSERT_TRUE(testing::WriteSignal(path, request, {1, 2}).ok);
  EXPECT_EQ(testing::ReadFile(path), "1 2\n");
}

}  // namespace
}  // namespace brindlevar
