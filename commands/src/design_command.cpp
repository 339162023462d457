// `design`: one kernel, made by the batch run's chain in a private folder.
#include <cerrno>
#include <cstring>
#include <vector>

#include "commands/commands.h"
#include "commands/single_output.h"
#include "design/filter_id.h"
#include "files/private_folder.h"

namespace brindlevar {
namespace {

// The kernel's own name among the chain's files in the private folder.
constexpr const char* kDesignedKernelName = "kernel.txt";

}  // namespace

Outcome DesignKernelFile(const KernelRequest& request,
                         const std::function<Outcome(const std::string& kernelPath)>& use,
                         const std::string& forName) {
  // The chain's intermediate files keep the batch run's names.
  std::vector<std::string> names;
  for (const FilterId filter : kAllFilters) names.push_back(KernelFileName(filter));
  PrivateFolder work({ChainLocations::kScratchFile, names[0].c_str(), names[1].c_str(),
                      names[2].c_str(), names[3].c_str(), names[4].c_str(), kDesignedKernelName});
  if (!work.Ok()) {
    return Outcome::Failure(work.Parent() + ": cannot create a temporary folder in it: " +
                            std::strerror(errno) + " (TMPDIR names the folder)");
  }
  const std::string kernelPath = work.Path() + kDesignedKernelName;
  gKernelDesigner.SetLength(request.length);
  DesignResult result =
      gKernelDesigner.DesignKernel(request.shape, kernelPath.c_str(), work.Path().c_str());
  if (!result.ok()) {
    // A file error there is the temporary folder's (a full disk, a file
    // size limit): say where that folder is, not which scratch file it was.
    const bool fileError = result.errorNumber != 0;
    result.path.clear();
    return Outcome::Failure(forName + ": cannot design the kernel: " + Describe(result) +
                            (fileError ? " (in a temporary folder in " + work.Parent() + ")" : ""));
  }
  return use(kernelPath);
}

Outcome RunDesignCommand(const DesignCommandOptions& options) {
  SingleOutput output(options.output);
  if (Outcome o = output.Prepare(); !o.ok) return o;
  Outcome designed = DesignKernelFile(
      options.kernel, [&](const std::string& kernelPath) { return output.Deliver(kernelPath); },
      output.Name());
  if (!designed.ok) return designed;
  return output.Commit();
}

}  // namespace brindlevar
