// What an output name leads to: a file the tool replaces under a temporary
// name, or a stream it writes into as it is (a terminal, a pipe, /dev/null,
// one of its own descriptors through /dev/stdout or /dev/fd/N).
#ifndef BRINDLEVAR_STREAM_OUTPUT_TARGET_H
#define BRINDLEVAR_STREAM_OUTPUT_TARGET_H

#include <string>
#include <vector>

#include "report/outcome.h"

namespace brindlevar {

// "input file is output file", as cat says it: refuses (a usage error) an
// output that is, by identity, the regular file one of `inputs` is, since
// writing it would replace the input, or, appended to it through a
// redirection, feed the input its own output without end. "-" is standard
// input among `inputs` and standard output as `output`, compared the same
// way as a name. A pipe, terminal or device on either side, or a name that
// does not exist, is never the same file.
Outcome RefuseInputIsOutput(const std::vector<std::string>& inputs, const std::string& output);

// The same rule for a descriptor written into as it is (standard output):
// a block device behind it is refused, as a named one is.
Outcome CheckWritableDescriptor(int fd, const std::string& name);

class OutputTarget {
 public:
  enum class Kind {
    kFile,    // replaced: FinalPath() takes the finished temporary's place
    kStream,  // written in place through Descriptor()
    kFolder,
    kOther,  // a block device: refused
  };

  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Follows `name` through its symbolic links. The one rule for special
  // files: a character device (a terminal, /dev/null, /dev/zero), a FIFO
  // or a socket at the end is a stream, opened for writing (a FIFO waits for its
  // reader, as a shell redirection does); a link into the process's own
  // descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) writes into that
  // descriptor, so that text a shell redirected there before stays. A
  // regular file, or a name that does not exist yet, is a file. A block
  // device (a disk) is kOther: a disk is never written raw, nor its node
  // replaced by a file, so CheckWritable refuses it. Fails (a
  // run error naming `name`) on a dangling link, a link loop, or a stream
  // that cannot be opened. With `openStream` false a stream is only recognised,
  // not opened: a FIFO opened and closed again would tell its reader the
  // stream has ended.
  Outcome Resolve(const std::string& name, bool openStream = true);

  // After Resolve: refuses (a usage error naming `name`) what is neither a
  // file nor a stream: a folder, that `what` ("a file", "the plot") would
  // replace, or a block device.
  Outcome CheckWritable(const std::string& name, const std::string& what) const;

  Kind kind() const { return kind_; }
  // For kFile: the name itself, or the file at the end of its links, so the
  // temporary is staged in that file's own folder and the link stays.
  const std::string& FinalPath() const { return finalPath_; }
  // For kStream, once opened: where to write; valid while this object
  // lives.
  int Descriptor() const { return fd_; }

 private:
  Kind kind_ = Kind::kFile;
  std::string finalPath_;
  int fd_ = -1;
  bool ownsDescriptor_ = false;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_OUTPUT_TARGET_H
