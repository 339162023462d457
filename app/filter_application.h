// The run: read the parameter file, design the five kernel files, filter the
// input wave with each kernel into its output file.
#ifndef BRINDLEVAR_APP_FILTER_APPLICATION_H
#define BRINDLEVAR_APP_FILTER_APPLICATION_H

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/filter_names.h"
#include "app/outcome.h"
#include "app/run_options.h"
#include "design/kernel_designer.h"
#include "textio/text_value_reader.h"

namespace brindlevar {

// The one designer of the process. Parameters reach the design and the filter
// runs only through its record.
extern KernelDesigner gKernelDesigner;

// Every path of one run, derived from the data folder.
struct DataPaths {
  std::string inputsDir;
  std::string kernelsDir;
  std::string outputsDir;
  std::string parameterFile;
  std::string inputWave;
  std::array<std::string, kFilterCount> kernelFiles;  // by filter index - 1
  std::array<std::string, kFilterCount> outputFiles;  // by filter index - 1
  std::string plotFile;
};
DataPaths PathsFor(const RunOptions& options);

class FilterApplication {
 public:
  explicit FilterApplication(RunOptions options = {});
  virtual ~FilterApplication();

  // The whole run. Every file it writes (kernels, outputs, scratch file,
  // plot) is replaced only when all of them are complete; on failure none
  // is touched and the returned message names the file and line at fault.
  Outcome Run();

  // Reads the parameter file into gKernelDesigner's record and checks it.
  Outcome LoadParameters();
  // Reads the M+1 coefficients of filter index 1..5 from kernelPath.
  Outcome LoadKernel(int filterIndex, const std::string& kernelPath,
                     std::vector<double>& kernel) const;
  // Filters the input wave with the kernel in kernelPath into outputPath.
  Outcome ApplyFilter(int filterIndex, const std::string& kernelPath, const std::string& outputPath,
                      class ProgressLine* progress) const;

  // One filter run of a group that shares a pass over the input.
  struct FilterJob {
    int index;  // 1 to 5
    const std::string* kernelPath;
    const std::string* outputPath;
  };
  // Filters the samples that follow the count line in `reader` with every
  // kernel of jobs, in one pass over them.
  Outcome ApplyFilters(std::span<const FilterJob> jobs, TextValueReader& reader,
                       std::uint32_t count, class ProgressLine* progress) const;

  // Opens the input wave and reads its count line.
  Outcome OpenInputWave(TextValueReader& reader, std::uint32_t& count) const;

  const DataPaths& Paths() const { return paths_; }

 private:
  Outcome CheckFolders() const;
  Outcome CheckBand() const;
  unsigned ThreadCount() const;
  Outcome CheckFinalNames() const;
  Outcome RunFilters(const std::array<std::string, kFilterCount>& kernelPaths,
                     const std::array<std::string, kFilterCount>& outputPaths,
                     TextValueReader& reader, std::uint32_t count) const;
  Outcome WritePlot(const std::array<std::string, kFilterCount>& kernelPaths,
                    const std::string& plotPath) const;

  RunOptions options_;
  DataPaths paths_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_FILTER_APPLICATION_H
