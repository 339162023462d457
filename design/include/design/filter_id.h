// The five kernels of the design chain, which are also the batch run's five
// filters, and the names of their files: typed once, for the chain, the data
// folder's layout, messages, the plot and the progress line.
#ifndef BRINDLEVAR_DESIGN_FILTER_ID_H
#define BRINDLEVAR_DESIGN_FILTER_ID_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace brindlevar {

// In the order DesignAllKernels writes them and the batch run numbers them.
enum class FilterId { kLowPass, kLowPass2, kHighPass, kNotch, kBandPass };

inline constexpr std::size_t kFilterCount = 5;
inline constexpr std::array<FilterId, kFilterCount> kAllFilters = {
    FilterId::kLowPass, FilterId::kLowPass2, FilterId::kHighPass, FilterId::kNotch,
    FilterId::kBandPass};

// Position in kAllFilters, for arrays held per filter.
constexpr std::size_t SlotOf(FilterId filter) { return static_cast<std::size_t>(filter); }

// "LowPass", "LowPass2", "HighPass", "Notch", "BandPass".
constexpr std::string_view FilterName(FilterId filter) {
  constexpr std::array<std::string_view, kFilterCount> kNames = {"LowPass", "LowPass2", "HighPass",
                                                                 "Notch", "BandPass"};
  return kNames[SlotOf(filter)];
}

// The kernel file's name: "LowPass.txt".
inline std::string KernelFileName(FilterId filter) {
  return std::string(FilterName(filter)) + ".txt";
}

// "LowPass, LowPass2, HighPass, Notch, BandPass", for help text.
inline std::string FilterNameList() {
  std::string list;
  for (const FilterId filter : kAllFilters) {
    if (!list.empty()) list += ", ";
    list += FilterName(filter);
  }
  return list;
}

// Where the chain writes when no folder is given: the data folder's kernel
// folder, and the scratch file of raw coefficients in the working folder.
struct ChainLocations {
  static constexpr const char* kDefaultDataDir = "C:/Brindlevar/";  // on Linux a relative path
  static constexpr const char* kKernelsDir = "kernels/";            // in the data folder
  static constexpr const char* kScratchFile = "TempFile.txt";
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_FILTER_ID_H
