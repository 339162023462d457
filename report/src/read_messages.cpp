/*
 * Turns what a TextValueReader reports about its failed open or last read into one line for the
 * user. Nothing is stored here, so ask for the message before the reader moves on.
 * ReadFailureMessage picks the wording by status and quotes the offending text through
 * QuotedReadText.
 */
#include "report/read_messages.h"

#include "report/message_text.h"
#include "textio/file_failure.h"

namespace brindlevar {
namespace {

// The text a read failed at, quoted, and cut as every text from outside is.
std::string QuotedReadText(const TextValueReader& reader) {
  const std::string_view text = reader.LastText();
  const std::uint64_t length = reader.LastTextLength();
  // The reader may hold only the start of a long text; a length within what it holds means the
  // text is whole and needs no cut.
  if (length <= text.size()) return Quoted(text);
  // A length at or past kCountedTextLimit is worded "at least".
  return QuotedCut(text, length, length >= kCountedTextLimit);
}

}  // namespace

std::string OpenFailureMessage(const std::string& path, const TextValueReader& reader) {
  return FileFailure(path, FileOperation::kOpen, reader.OpenError());
}

std::string ReadFailureMessage(const std::string& path, const TextValueReader& reader,
                               const std::string& what, const std::string& expectedWhere) {
  // A failure of the file itself comes first: the statuses below only word what is wrong with
  // text.
  if (reader.ReadError() != 0) {
    return FileFailure(path, FileOperation::kRead, reader.ReadError());
  }
  const std::string line = path + ": line " + std::to_string(reader.LastLine()) + ": ";
  switch (reader.LastStatus()) {
    case ReadStatus::kNotANumber:
      return line + what + " " + QuotedReadText(reader) + " is not a number";
    case ReadStatus::kOutOfRange:
      return line + what + " " + QuotedReadText(reader) + " is out of range";
    case ReadStatus::kNegative:
      return line + what + " is negative";
    case ReadStatus::kNotAFlag:
      return line + what + " " + QuotedReadText(reader) + " must be 0 or 1";
    case ReadStatus::kNotAnInteger:
      return line + what + " " + QuotedReadText(reader) + " is not a whole number";
    case ReadStatus::kTrailingText:
      return line + what + " " + QuotedReadText(reader) +
             " is not a number (text directly after the number)";
    case ReadStatus::kDecimalComma:
      return line + what + " " + QuotedReadText(reader) + ": use '.' as the decimal point";
    case ReadStatus::kBinaryData:
      return line + "a NUL byte: this is not a text file";
    // End of input, an empty line and a blocked read land here; with no text to quote, the message
    // says where the value was expected.
    default:
      return path + ": " + what + " missing (expected " + expectedWhere + ")";
  }
}

bool IsMissing(ReadStatus status) {
  return status == ReadStatus::kEndOfInput || status == ReadStatus::kBlocked ||
         status == ReadStatus::kEmptyLine;
}

}  // namespace brindlevar
