// The data folder's layout, typed once: the sub-folders, the files in them,
// and the five filters whose kernel and output files they hold. Paths, help
// text, messages, the plot and the progress line all take their names here.
#ifndef BRINDLEVAR_DESIGN_DATA_LAYOUT_H
#define BRINDLEVAR_DESIGN_DATA_LAYOUT_H

#include <string>

namespace brindlevar {

// The five filters, by filter index - 1.
inline constexpr int kFilterCount = 5;
inline constexpr const char* kFilterNames[kFilterCount] = {"LowPass", "LowPass2", "HighPass",
                                                           "Notch", "BandPass"};

struct DataLayout {
  // The data folder used when none is given; on Linux a relative path.
  static constexpr const char* kDefaultDataDir = "C:/Brindlevar/";
  static constexpr const char* kInputsDir = "inputs/";
  static constexpr const char* kKernelsDir = "kernels/";
  static constexpr const char* kOutputsDir = "outputs/";
  static constexpr const char* kParameterFile = "Kernel.ker";  // in kInputsDir
  static constexpr const char* kInputWave = "inputwave.txt";   // in kInputsDir
  static constexpr const char* kPlotFile = "responses.svg";    // in kOutputsDir
  // Raw low-pass coefficients, in the working folder, not the data folder.
  static constexpr const char* kScratchFile = "TempFile.txt";

  // "LowPass.txt" for filter index 1.
  static std::string KernelFileName(int filterIndex) {
    return std::string(kFilterNames[filterIndex - 1]) + ".txt";
  }
  // Relative to the data folder: "kernels/LowPass.txt" for filter index 1.
  static std::string KernelFile(int filterIndex) {
    return kKernelsDir + KernelFileName(filterIndex);
  }
  // Relative to the data folder: "outputs/LowPassOut.txt" for filter index 1.
  static std::string OutputFile(int filterIndex) {
    return std::string(kOutputsDir) + kFilterNames[filterIndex - 1] + "Out.txt";
  }
};

// "LowPass, LowPass2, HighPass, Notch, BandPass", for help text.
inline std::string FilterNameList() {
  std::string list;
  for (const char* name : kFilterNames) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_DATA_LAYOUT_H
