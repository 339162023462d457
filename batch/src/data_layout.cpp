/*
 * Derives the batch run's data paths by joining strings, without touching the disk, so a missing
 * folder goes unnoticed here.
 */
#include "batch/data_layout.h"

namespace brindlevar {

DataPaths DataPaths::For(const std::string& dataDir, const std::string& plotPath) {
  DataPaths paths;
  std::string root = dataDir;
  // An empty root stays empty, keeping paths relative to the current folder instead of "/"; "data"
  // becomes "data/".
  if (!root.empty() && root.back() != '/') root += '/';
  paths.inputsDir = root + DataLayout::kInputsDir;
  paths.kernelsDir = root + DataLayout::kKernelsDir;
  paths.outputsDir = root + DataLayout::kOutputsDir;
  paths.parameterFile = paths.inputsDir + DataLayout::kParameterFile;
  paths.inputWave = paths.inputsDir + DataLayout::kInputWave;
  for (const FilterId filter : kAllFilters) {
    // Joined to root, not kernelsDir, so the name must bring its own folder.
    paths.kernelFiles[SlotOf(filter)] = root + DataLayout::KernelFile(filter);
    paths.outputFiles[SlotOf(filter)] = root + DataLayout::OutputFile(filter);
  }
  // A given plotPath is taken as it is, not placed under dataDir.
  paths.plotFile = plotPath.empty() ? paths.outputsDir + DataLayout::kPlotFile : plotPath;
  return paths;
}

}  // namespace brindlevar
