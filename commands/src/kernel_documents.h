// What the commands that read kernel files and write one document share:
// reading the kernels, and handing the finished text to the output.
#ifndef BRINDLEVAR_COMMANDS_KERNEL_DOCUMENTS_H
#define BRINDLEVAR_COMMANDS_KERNEL_DOCUMENTS_H

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "commands/kernel_format.h"
#include "commands/kernel_words.h"
#include "commands/single_output.h"
#include "files/write_all.h"
#include "report/outcome.h"
#include "response/response_plot.h"
#include "textio/file_failure.h"

namespace brindlevar {

// Every kernel file, in the order given; the first that cannot be read
// ends it.
inline Outcome ReadKernelFiles(const std::vector<std::string>& paths,
                               std::vector<std::vector<double>>& kernels) {
  for (const std::string& path : paths) {
    std::vector<double> kernel;
    if (Outcome o = ReadKernel(path, kernel); !o.ok) return o;
    kernels.push_back(std::move(kernel));
  }
  return Outcome::Success();
}

// The plot of a kernel designed for `request`: its band edges, attenuation
// and ripple as lines, when it was designed from them, and the passband
// close up.
PlotOptions DesignPlotOptions(const KernelRequest& request);

// Writes `text` to the output named `target` (a stream at once, a file under
// a temporary name renamed into place), refusing an output that is one of
// `inputs`.
inline Outcome WriteDocument(const std::string& target, const std::vector<std::string>& inputs,
                             const std::string& text) {
  SingleOutput output(target);
  if (Outcome o = output.RefuseInputs(inputs); !o.ok) return o;
  if (Outcome o = output.Prepare(); !o.ok) return o;
  if (output.IsStream()) return WriteAll(output.StreamDescriptor(), text, output.Name());
  const int fd = output.OpenTemporary();
  if (fd < 0) return Outcome::Failure(FileFailure(output.Name(), FileOperation::kCreate, errno));
  if (Outcome o = WriteAllAndClose(fd, text, output.Name()); !o.ok) return o;
  return output.Commit();
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_KERNEL_DOCUMENTS_H
