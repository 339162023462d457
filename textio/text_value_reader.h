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
// Files are read in text mode: a carriage return directly before a line feed
// never reaches the parser, so CR LF files read exactly like LF files.
#ifndef BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H
#define BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brindlevar {

// Bytes the reader asks the operating system for at a time.
inline constexpr std::size_t kReaderBlockSize = 65536;

// Outcome of the most recent read or parse.
enum class ReadStatus {
  kOk,          // a value was delivered to the target
  kBlocked,     // the reader was already failed or at end: nothing consumed, target untouched
  kEndOfInput,  // only white space (or nothing) was left, or a parse helper's text was blank
  kEmptyLine,   // line reads: the line held only white space: target untouched
  kNotANumber,  // no value could begin here, or the number was incomplete: target set to 0
  kOutOfRange,  // magnitude beyond the target's range: target set to the limit
  kNegative,    // unsigned target given a minus sign: value taken modulo 2^32, no failure
  kNotAFlag,    // flag read of an integer other than 0 and 1: true, failure
};

class TextValueReader {
 public:
  TextValueReader();
  virtual ~TextValueReader();
  TextValueReader(const TextValueReader&) = delete;
  TextValueReader& operator=(const TextValueReader&) = delete;

  // Opens path for reading. Fails (and sets the failed flag) when a file is
  // already open or the file cannot be opened; success clears both flags.
  bool Open(const char* path);
  // Next number: optional sign, digits, one '.', one exponent. Not a number:
  // target 0.0. Beyond the largest finite double: that double with the sign.
  bool ReadDouble(double& target);
  // Next integer as a flag: 0 false, 1 true; any other integer true with a
  // failure; no digit false with a failure. A read that fails before looking
  // at a character returns false.
  bool ReadBool();
  // Rest of the current line, parsed as ParseUnsigned / ParseInt do.
  bool ReadLineAsUnsigned(std::uint32_t& target);
  bool ReadLineAsInt(std::int32_t& target);
  // Rest of the current line without its line feed.
  std::string ReadLine();
  // The next character a read would look at, left unread; -1 at the end of
  // the file, without a file, or when the reader is failed or at end. Lets a
  // caller see that a value was followed directly by more text ("1.5" read
  // as the flag 1 leaves ".5").
  int PeekChar();
  // Back to the start of the file; clears the end-of-input flag only.
  bool Rewind();
  bool Close();

  // Parse one number from text held in memory, by the same rules; a text
  // that is empty or all white space leaves the target untouched.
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
  // read that found the end of the file, the number of the line at the end.
  std::uint64_t LastLine() const;
  // Up to 24 characters of the text at which the last read failed, for
  // messages ("'abc' is not a number"); empty when nothing was read.
  std::string_view LastText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_TEXT_VALUE_READER_H
