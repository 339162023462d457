// `response`: the response of any kernel files as one CSV table.
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "kernel_documents.h"
#include "response/frequency_response.h"
#include "response/response_table.h"

namespace brindlevar {

Outcome RunResponseCommand(const ResponseCommandOptions& options) {
  std::vector<std::vector<double>> kernels;
  if (Outcome o = ReadKernelFiles(options.kernelFiles, kernels); !o.ok) return o;
  // A count of 0 takes the default, so the table is computed for more than zero points.
  const std::size_t points = options.points > 0 ? options.points : kDefaultResponsePoints;
  // A rate of 0, a negative one or NaN fails the comparison and becomes nullopt; 48000 is passed
  // on as it is.
  const std::optional<double> rate =
      options.sampleRate > 0.0 ? std::optional<double>(options.sampleRate) : std::nullopt;
  std::string text = ResponseTableHeader();
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    AppendResponseTableRows(text, options.kernelFiles[i], ComputeResponseTable(kernels[i], points),
                            rate);
  }
  // The whole table is in memory by now, so an unreadable kernel has already returned before
  // anything is written.
  return WriteDocument(options.output, options.kernelFiles, text);
}

}  // namespace brindlevar
