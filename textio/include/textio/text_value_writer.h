// Writes values to a text file, one per line, in the system's number text.
//
// Writes never throw and never stop the caller: a write that cannot reach the
// file puts the writer in the failed state, in which later writes do nothing
// until the next successful Open. The state is offered through Failed() and
// ErrorNumber() so that the application can report it.
//
// Line mode (on after every Open) ends each value with a line end (CR LF)
// and hands the line to the operating system before the write returns.
// SetBuffered(true) keeps line mode but lets text collect in a large buffer
// instead; the bytes of the file are the same.
#ifndef BRINDLEVAR_TEXTIO_TEXT_VALUE_WRITER_H
#define BRINDLEVAR_TEXTIO_TEXT_VALUE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textio/file_identity.h"

namespace brindlevar {

// Size of the writer's buffer: the most text handed to the operating system
// in one write.
inline constexpr std::size_t kWriterBufferSize = 65536;

class TextValueWriter {
 public:
  TextValueWriter();
  virtual ~TextValueWriter();
  TextValueWriter(const TextValueWriter&) = delete;
  TextValueWriter& operator=(const TextValueWriter&) = delete;

  // Creates or empties path. Fails when a file is already open (which stays
  // open) or the file cannot be opened. Line mode is on afterwards either way.
  bool Open(const char* path);
  // Empties and opens path only if it is the very file expected (one this
  // program created earlier and closed): never creates a file and never
  // follows a symbolic link, so a name swapped in between cannot send the
  // text into another file, and the other file is left untouched. Fails with
  // ErrorNumber() ESTALE for a symbolic link or any other file than
  // expected (a FIFO or socket included), ENOENT if the name is gone.
  bool Open(const char* path, const FileIdentity& expected);
  // One of the two above: with `expected` when it is not null.
  bool Open(const char* path, const FileIdentity* expected);
  bool SetLineMode(bool on);
  bool WriteDouble(double value);
  bool WriteUnsigned(std::uint32_t value);
  bool WriteInt(std::int32_t value);
  bool WriteString(const char* text);
  // One character; never a line end, never a flush.
  bool WriteChar(char c);
  // A line end and a flush, whatever the line mode.
  bool WriteLineEnd();
  // Flushes and closes; fails without an open file or when the flush fails.
  bool Close();

  // Additions to the silent contract.
  // Buffered: line mode no longer flushes after each line; text goes to the
  // operating system in large blocks (and at WriteLineEnd and Close).
  void SetBuffered(bool on);
  // Writes to an open descriptor (standard output) without taking it over:
  // the writer writes to and closes its own duplicate. Otherwise as Open.
  bool OpenDescriptor(int fd);
  // Significant digits of WriteDouble, 1 to kMaxSignificantDigits (6, the
  // system's number text, until changed); same notation otherwise.
  void SetSignificantDigits(int digits);
  // Line ends of a plain line feed instead of CR LF, for tools that expect
  // them; line feeds in strings then stay as they are.
  void SetLineFeedOnly(bool on);
  bool IsOpen() const;
  bool Failed() const;
  // errno of the first failure since the last successful Open; 0 if none.
  int ErrorNumber() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_TEXTIO_TEXT_VALUE_WRITER_H
