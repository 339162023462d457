// Reads numbers, 0/1 flags and lines from a text file, one call at a time.
//
// Reads never throw and never stop the caller. A read that fails marks the
// reader failed; every later read fails at once and leaves its target as it
// was, until the next successful Open. What each kind of failed read leaves
// in its target is fixed (see ReadDouble and friends), so callers that do not
// look at the state still get a defined result.
//
// Beyond that silent contract the reader offers its state (Failed, AtEnd,
// LastStatus, LastLine) so that the application can name the file and line
// of a bad value instead of running on.
//
// A line ends at a LF, a CR LF pair or a CR alone (old files end their
// lines with a CR), so line numbers count the lines a text editor shows and
// ReadLine never returns a CR. The reader only ever reads forward, so pipes, FIFOs and /dev/stdin
// work (only Rewind needs a seekable file).
//
// Number text has one grammar: an optional sign, decimal digits with at most
// one '.', and, after at least one digit, an optional exponent ('e' or 'E',
// an optional sign, digits). No "inf", "nan", hexadecimal or grouping. A
// value read (ReadDouble, ReadBool) takes a whole token: the number must be
// followed by white space or the end of the file, or the read fails
// (kTrailingText, kDecimalComma) and LastText quotes the whole token. A line
// read parses the integer at the start of the line; white space must end it,
// and what follows that is ignored ("300 taps"). A '.' or exponent right
// after the digits, or a comma and a digit ("1,000", "4,5"), is
// kNotAnInteger; any other text glued to it ("0x10", "2_000") kTrailingText.
// A NUL byte anywhere a read looks is kBinaryData.
#ifndef BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H
#define BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/file_identity.h"

namespace brindlevar {

// Bytes the reader asks the operating system for at a time.
inline constexpr std::size_t kReaderBlockSize = 65536;

// The characters of a failed token kept for messages: enough to recognise
// a value by, and messages quote every text from outside cut to this
// length (report/message_text.h), so that a long one cannot swamp the line.
inline constexpr std::size_t kKeptTextLength = 24;

// A failed token is counted to its end so that a message can say how long
// the text it cuts short was; a token without end (a stream of letters on a
// pipe) must not keep the read going forever, so counting stops here.
inline constexpr std::uint64_t kCountedTextLimit = std::uint64_t{1} << 20;

// Outcome of the most recent read or parse. "Failure" below means the read
// marks the reader failed; line reads and the parse helpers never do, except
// for kBinaryData.
enum class ReadStatus {
  kOk,            // a value was delivered to the target
  kBlocked,       // the reader was already failed or at end: nothing consumed, target untouched
  kEndOfInput,    // only white space (or nothing) was left, or a parse helper's text was blank
  kEmptyLine,     // line reads: the line held only white space: target untouched
  kNotANumber,    // no value could begin here, or the number was incomplete: target set to 0
  kOutOfRange,    // magnitude beyond the target's range: target set to the limit
  kNegative,      // unsigned target given a minus sign: value taken modulo 2^32, no failure
  kNotAFlag,      // flag read of an integer other than 0 and 1: true, failure
  kNotAnInteger,  // integer target (line reads, ReadBool, ParseUnsigned, ParseInt) given a
                  // number with a '.' or an exponent mark ("4.5", "1e3", ".5", "3eggs"):
                  // target set to 0 (false for a flag); a failure for ReadBool only
  kTrailingText,  // the number is directly followed by something other than white space
                  // ("1.2.3", "0x10", "1e5inf", "12abc"): target set to 0 (false for a
                  // flag); a failure for the value reads (ReadDouble, ReadBool) only
  kDecimalComma,  // as kTrailingText, for sign and digits followed by ',' and a digit
                  // ("3,75", "-0,055"): the text used a decimal comma
  kBinaryData,    // a NUL byte where the read looked: the text is not a text file; target
                  // untouched (ReadLine gives ""), failure; reading stops at the NUL
};

class TextValueReader {
 public:
  TextValueReader();
  virtual ~TextValueReader();
  TextValueReader(const TextValueReader&) = delete;
  TextValueReader& operator=(const TextValueReader&) = delete;

  // Opens path for reading. Fails (and sets the failed flag) when a file is
  // already open or the file cannot be opened; success clears both flags.
  // Returns true whatever happens: IsOpen and OpenError tell.
  bool Open(const char* path);
  // The same for a file this program created itself and now reads back: a
  // symbolic link at path, or a file other than `expected` (swapped in
  // since it was created), fails with OpenError() ESTALE. Never
  // blocks on a FIFO put in its place.
  bool Open(const char* path, const FileIdentity& expected);
  // One of the two above: with `expected` when it is not null.
  bool Open(const char* path, const FileIdentity* expected);
  // Reads an open descriptor (standard input, a pipe) without taking it
  // over: the reader works on a duplicate, which Close closes. The input
  // is read forward only, as any file is.
  bool OpenDescriptor(int fd);
  // Next number. Not a number, or a number directly followed by other text:
  // target 0.0. Beyond the largest finite double: that double with the sign.
  // Too small for a double: 0 or a subnormal, no failure.
  bool ReadDouble(double& target);
  // Next integer as a flag: 0 false, 1 true; any other integer true with a
  // failure; no digit, a fraction or exponent ("1.5"), or other text right
  // after the digits: false with a failure. A read that fails before looking
  // at a character returns false.
  bool ReadBool();
  // Rest of the current line, parsed as ParseUnsigned / ParseInt do. A line
  // that holds no number, or a number that does not fit the target, sets the
  // status but leaves the reader readable; a blank line leaves the target
  // untouched (kEmptyLine).
  bool ReadLineAsUnsigned(std::uint32_t& target);
  bool ReadLineAsInt(std::int32_t& target);
  // Rest of the current line without its line feed.
  std::string ReadLine();
  // The next character a read would look at, left unread; -1 at the end of
  // the file, without a file, or when the reader is failed or at end.
  int PeekChar();
  // Back to the start of the file; clears the end-of-input flag only.
  bool Rewind();
  bool Close();

  // Parse one number from text held in memory, by the same rules; a text
  // that is empty or all white space leaves the target untouched.
  // ParseUnsigned and ParseInt read the text as ReadLineAsUnsigned and
  // ReadLineAsInt read a line holding it: text after the integer and white
  // space is ignored (" 17 x" gives 17, " 17x" is kTrailingText), a NUL
  // byte anywhere is kBinaryData. ParseDouble reads
  // it as the first ReadDouble of a file holding it: the number must be
  // followed by white space or the end of the text ("1.5x" fails, "1.5 x"
  // gives 1.5).
  static bool ParseUnsigned(std::string_view text, std::uint32_t& target);
  static bool ParseInt(std::string_view text, std::int32_t& target);
  static bool ParseDouble(std::string_view text, double& target);
  // The same, reporting the outcome.
  static ReadStatus ParseUnsignedStatus(std::string_view text, std::uint32_t& target);
  static ReadStatus ParseIntStatus(std::string_view text, std::int32_t& target);
  static ReadStatus ParseDoubleStatus(std::string_view text, double& target);

  // State offered to callers.
  bool IsOpen() const;
  bool Failed() const;
  bool AtEnd() const;
  // errno of the last failed Open (0 when the last Open succeeded).
  int OpenError() const;
  // errno of a failed read from the operating system (EIO, EISDIR, ...); 0 if none.
  int ReadError() const;
  ReadStatus LastStatus() const;
  // 1-based line on which the last read's value (or failure) began; for a
  // read that found the end of the file, the number of the line at the end;
  // for kBinaryData, the line holding the NUL byte.
  std::uint64_t LastLine() const;
  // Up to kKeptTextLength characters of the text at which the last read failed, for
  // messages ("'abc' is not a number"): the whole token (up to white space)
  // for value reads and kNotAnInteger, the line's text without trailing
  // blanks for other line-read failures; empty when nothing was read, and
  // for kBinaryData.
  std::string_view LastText() const;
  // Characters in the whole text LastText begins (more than its size when
  // LastText is cut short; counting stops at kCountedTextLimit); 0 when
  // LastText is empty.
  std::uint64_t LastTextLength() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H
