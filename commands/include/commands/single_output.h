// Where a single-file command writes: a stream, written into as it goes
// (standard output for "-", a terminal, a pipe, /dev/null, /dev/stdout), or
// a file that is written under a temporary name beside it and renamed into
// place only once it is complete. An output a stream cannot take as it goes
// (audio completed in its header) is staged in a private unnamed file and
// copied into the stream once it is complete.
#ifndef BRINDLEVAR_COMMANDS_SINGLE_OUTPUT_H
#define BRINDLEVAR_COMMANDS_SINGLE_OUTPUT_H

#include <optional>
#include <string>
#include <vector>

#include "files/staged_files.h"
#include "report/outcome.h"
#include "stream/output_target.h"
#include "stream/staged_stream.h"
#include "textio/file_identity.h"

namespace brindlevar {

class SingleOutput {
 public:
  explicit SingleOutput(std::string target);

  bool ToStandardOutput() const { return target_ == "-"; }
  // Whether the output is written in place (after Prepare): "-" or a stream.
  bool IsStream() const {
    return ToStandardOutput() || resolved_.kind() == OutputTarget::Kind::kStream;
  }
  // The descriptor to write a stream into, after Prepare; -1 for a file.
  int StreamDescriptor() const;
  // The name for messages: the file as the user gave it, or "standard output".
  std::string Name() const;

  // Refuses (a usage error) a target that is, by file identity, one of the
  // files the command reads ("-" among them is standard input): see
  // RefuseInputIsOutput.
  Outcome RefuseInputs(const std::vector<std::string>& inputs) const;
  // Opens a stream, or checks the target and creates its temporary: beside
  // the file a symbolic link leads to, so the link stays. A folder or a
  // block device is refused (OutputTarget::CheckWritable).
  Outcome Prepare();
  // After Prepare: a new descriptor, for the caller to close, that the
  // output's bytes are written into from its start: the temporary of a
  // file; for a stream, the stream itself, or, with `completedInPlace` (a
  // writer that goes back to its start), a private unnamed file that
  // Commit copies into the stream.
  Outcome OpenForWriting(bool completedInPlace, int& fd);
  // The temporary to write, and its identity (for TextValueWriter::Open).
  const std::string& TempPath() const { return tempPath_; }
  std::optional<FileIdentity> Identity() const;
  // Opens the temporary, emptied, to write raw bytes into it; -1 with errno
  // set if it is no longer the file that was created.
  int OpenTemporary() const;
  // Copies a finished file to the output (to the temporary, or to the
  // stream at once).
  Outcome Deliver(const std::string& path);
  // Renames the temporary into place, or copies a staged stream into it.
  Outcome Commit();

 private:
  std::string target_;
  std::string tempPath_;
  OutputTarget resolved_;
  StagedFiles staged_;
  StagedStream stagedStream_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_SINGLE_OUTPUT_H
