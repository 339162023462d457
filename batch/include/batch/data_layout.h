// The data folder's layout, typed once: the sub-folders and the files in
// them. Paths, help text and messages all take their names here; the kernel
// files carry the design chain's names (design/filter_id.h).
#ifndef BRINDLEVAR_BATCH_DATA_LAYOUT_H
#define BRINDLEVAR_BATCH_DATA_LAYOUT_H

#include <array>
#include <string>

#include "design/filter_id.h"

namespace brindlevar {

struct DataLayout {
  // The data folder used when none is given; on Linux a relative path.
  static constexpr const char* kDefaultDataDir = ChainLocations::kDefaultDataDir;
  static constexpr const char* kInputsDir = "inputs/";
  static constexpr const char* kKernelsDir = ChainLocations::kKernelsDir;
  static constexpr const char* kOutputsDir = "outputs/";
  static constexpr const char* kParameterFile = "Kernel.ker";  // in kInputsDir
  static constexpr const char* kInputWave = "inputwave.txt";   // in kInputsDir
  static constexpr const char* kPlotFile = "responses.svg";    // in kOutputsDir
  // Raw low-pass coefficients, in the working folder, not the data folder.
  static constexpr const char* kScratchFile = ChainLocations::kScratchFile;

  // Relative to the data folder: "kernels/LowPass.txt".
  static std::string KernelFile(FilterId filter) { return kKernelsDir + KernelFileName(filter); }
  // Relative to the data folder: "outputs/LowPassOut.txt".
  static std::string OutputFile(FilterId filter) {
    return std::string(kOutputsDir) + std::string(FilterName(filter)) + "Out.txt";
  }
};

// Every path of one run, derived from the data folder.
struct DataPaths {
  std::string inputsDir;
  std::string kernelsDir;
  std::string outputsDir;
  std::string parameterFile;
  std::string inputWave;
  std::array<std::string, kFilterCount> kernelFiles;  // by SlotOf(filter)
  std::array<std::string, kFilterCount> outputFiles;  // by SlotOf(filter)
  std::string plotFile;

  // dataDir ends in '/' or not; plotPath empty: the default plot file.
  static DataPaths For(const std::string& dataDir, const std::string& plotPath);
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_DATA_LAYOUT_H
