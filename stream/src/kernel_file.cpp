/*
 * Reads the coefficients of a kernel from a text file, either exactly as many as the caller counts
 * or all up to the end. Both readers fill the caller's vector as they go, so its contents mean
 * something only when the outcome is a success.
 */
#include "stream/kernel_file.h"

#include "report/read_messages.h"
#include "stream/convolution_method.h"
#include "textio/text_value_reader.h"

namespace brindlevar {
namespace {

Outcome ReadCounted(TextValueReader& reader, const KnownFile& file, const std::string& what,
                    std::uint64_t count, std::vector<double>& kernel) {
  kernel.assign(count, 0.0);
  // Stops after the promised number and does not look at what follows. If 5 are wanted and the
  // file ends after 3, the fourth read fails with i at 3, so the message says 3 were found.
  for (std::uint64_t i = 0; i < count; ++i) {
    reader.ReadDouble(kernel[i]);
    if (reader.LastStatus() != ReadStatus::kOk) {
      return Outcome::Failure(
          ReadFailureMessage(file.name, reader, what,
                             std::to_string(count) + " coefficients, found " + std::to_string(i)));
    }
  }
  return Outcome::Success();
}

Outcome ReadToEnd(TextValueReader& reader, const KnownFile& file, const std::string& what,
                  std::vector<double>& kernel) {
  kernel.clear();
  for (;;) {
    double value = 0.0;
    reader.ReadDouble(value);
    if (reader.LastStatus() == ReadStatus::kOk) {
      kernel.push_back(value);
      continue;
    }
    // Running out of values is the normal end here, but only if no read error lies behind it;
    // otherwise a partly read file would pass as a shorter kernel.
    if (!IsMissing(reader.LastStatus()) || reader.ReadError() != 0) {
      return Outcome::Failure(ReadFailureMessage(file.name, reader, what, ""));
    }
    break;
  }
  if (kernel.empty()) return Outcome::Failure(file.name + ": holds no coefficient");
  // The empty case has to be ruled out first, since size() - 1 would wrap. The limit is on the
  // length, one less than the number of coefficients.
  if (kernel.size() - 1 > kMaxKernelLength) {
    return Outcome::Failure(file.name + ": " + std::to_string(kernel.size()) +
                            " coefficients, more than the " + std::to_string(kMaxKernelLength + 1) +
                            " of the longest kernel");
  }
  return Outcome::Success();
}

}  // namespace

Outcome ReadKernelFile(const KnownFile& file, const std::string& what,
                       std::optional<std::uint64_t> count, std::vector<double>& kernel) {
  TextValueReader reader;
  reader.Open(file.path.c_str(), file.Expected());
  if (!reader.IsOpen()) return Outcome::Failure(OpenFailureMessage(file.name, reader));
  return count ? ReadCounted(reader, file, what, *count, kernel)
               : ReadToEnd(reader, file, what, kernel);
}

}  // namespace brindlevar
