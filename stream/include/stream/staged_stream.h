// An output a stream gets only once it is whole: a file completed by going
// back to its header cannot be written into a pipe as it goes, so it is
// written into a private file that has no name, then copied into the
// stream. Having no name, the file goes with the process, however it ends.
#ifndef BRINDLEVAR_STREAM_STAGED_STREAM_H
#define BRINDLEVAR_STREAM_STAGED_STREAM_H

#include <string>

#include "report/outcome.h"

namespace brindlevar {

// Copies the bytes of `from` (from its start, whatever its offset) to the
// end into `to`; a failed write, a closed pipe (EPIPE) among them, names
// `toName`, a failed read `fromName`.
Outcome CopyAll(int from, const std::string& fromName, int to, const std::string& toName);

class StagedStream {
 public:
  StagedStream() = default;
  ~StagedStream();
  StagedStream(const StagedStream&) = delete;
  StagedStream& operator=(const StagedStream&) = delete;

  // Creates the file in a private folder under TMPDIR (or /tmp) that is
  // removed again at once: unnamed from the start where the file system
  // can (O_TMPFILE), else unlinked as soon as it is open. Fails with a run
  // error naming `name`, the stream it is for, and the folder tried.
  Outcome Open(const std::string& name);
  // Where the output is written, while this object lives.
  int Descriptor() const { return fd_; }
  // Copies what was written into the stream `fd` (named `name`).
  Outcome Deliver(int fd, const std::string& name) const;

 private:
  int fd_ = -1;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_STAGED_STREAM_H
