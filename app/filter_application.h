// The batch run: read the parameter file, design the five kernel files,
// filter the input wave with each kernel into its output file.
#ifndef BRINDLEVAR_APP_FILTER_APPLICATION_H
#define BRINDLEVAR_APP_FILTER_APPLICATION_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "app/run_options.h"
#include "design/data_layout.h"
#include "design/kernel_designer.h"
#include "textio/file_identity.h"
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

// A file the run writes or reads back: where it is (a staged temporary, or
// the file itself), the name messages give it, and the identity it must
// still have when it is opened again (none: open it as it is).
struct RunFile {
  std::string path;
  std::string name;
  std::optional<FileIdentity> identity;

  static RunFile Plain(const std::string& path) { return {path, path, std::nullopt}; }
};

class ProgressLine;

class FilterApplication {
 public:
  explicit FilterApplication(RunOptions options = {});
  virtual ~FilterApplication();

  // The whole run. Every file it writes (kernels, outputs, scratch file,
  // plot) is replaced only when all of them are complete, all or none; on
  // failure none is touched and the returned message names the file and
  // line at fault. No other batch run may write into the same folders
  // meanwhile.
  Outcome Run();

  // Reads the parameter file into gKernelDesigner's record and checks it.
  Outcome LoadParameters();
  // Concerns about the parameters that do not stop the run (a cutoff
  // outside 0..0.5, a half width that is not positive, an odd M), one line
  // each, found by Run.
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // Reads the M+1 coefficients of filter index 1..5 from kernelPath.
  Outcome LoadKernel(int filterIndex, const std::string& kernelPath,
                     std::vector<double>& kernel) const;
  // Filters the input wave with the kernel in kernelPath into outputPath.
  Outcome ApplyFilter(int filterIndex, const std::string& kernelPath, const std::string& outputPath,
                      ProgressLine* progress) const;

  // One filter run of a group that shares a pass over the input.
  struct FilterJob {
    int index;  // 1 to 5
    RunFile kernel;
    RunFile output;
  };
  // Filters the samples that follow the count line in `reader` with every
  // kernel of jobs, in one pass over them.
  Outcome ApplyFilters(std::span<const FilterJob> jobs, TextValueReader& reader,
                       std::uint32_t count, ProgressLine* progress) const;

  // Opens the input wave and reads its count line.
  Outcome OpenInputWave(TextValueReader& reader, std::uint32_t& count) const;

  const DataPaths& Paths() const { return paths_; }

 private:
  Outcome CheckFolders() const;
  Outcome CheckBand() const;
  Outcome CheckFinalNames() const;
  Outcome CheckPlotFile() const;
  void CollectWarnings();
  unsigned ThreadCount() const;
  Outcome LoadKernelFile(int filterIndex, const RunFile& file, std::vector<double>& kernel) const;
  Outcome DesignKernels(const class RunFiles& files) const;
  Outcome RunFilters(const class RunFiles& files, TextValueReader& reader,
                     std::uint32_t count) const;
  Outcome WritePlot(const class RunFiles& files) const;

  RunOptions options_;
  DataPaths paths_;
  std::vector<std::string> warnings_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_FILTER_APPLICATION_H
