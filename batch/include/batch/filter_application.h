// The batch run: read the parameter file, design the five kernel files,
// filter the input wave with each kernel into its output file.
#ifndef BRINDLEVAR_BATCH_FILTER_APPLICATION_H
#define BRINDLEVAR_BATCH_FILTER_APPLICATION_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/data_layout.h"
#include "batch/run_options.h"
#include "design/filter_id.h"
#include "design/kernel_designer.h"
#include "files/known_file.h"
#include "report/outcome.h"
#include "stream/output_target.h"
#include "textio/text_value_reader.h"

namespace brindlevar {

class ProgressLine;
class RunFiles;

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

  // Reads the M+1 coefficients of `filter` from kernelPath.
  Outcome LoadKernel(FilterId filter, const std::string& kernelPath,
                     std::vector<double>& kernel) const;
  // Filters the input wave with the kernel in kernelPath into outputPath.
  Outcome ApplyFilter(FilterId filter, const std::string& kernelPath, const std::string& outputPath,
                      ProgressLine* progress);

  // One filter run of a group that shares a pass over the input.
  struct FilterJob {
    FilterId filter;
    KnownFile kernel;
    KnownFile output;
    // The kernel's values exactly as its file reads back, taken (moved from)
    // by the run; null to read them from the kernel file.
    std::vector<double>* values = nullptr;
  };
  // Filters the samples that follow the count line in `reader` with every
  // kernel of jobs, in one pass over them. Values after x[N] are not read as
  // samples; they add a warning.
  Outcome ApplyFilters(std::span<const FilterJob> jobs, TextValueReader& reader,
                       std::uint32_t count, ProgressLine* progress);

  // Opens the input wave and reads its count line.
  Outcome OpenInputWave(TextValueReader& reader, std::uint32_t& count) const;

  const DataPaths& Paths() const { return paths_; }

 private:
  Outcome CheckFolders() const;
  Outcome CheckBand() const;
  Outcome CheckFinalNames() const;
  Outcome CheckPlotFile(const OutputTarget& plot) const;
  void CollectWarnings();
  unsigned ThreadCount() const;
  Outcome LoadKernelFile(FilterId filter, const KnownFile& file, std::vector<double>& kernel) const;
  // kernels: the values of the kernels written, as their files read back.
  Outcome DesignKernels(const RunFiles& files, DesignedKernels& kernels) const;
  Outcome RunFilters(const RunFiles& files, DesignedKernels& kernels, TextValueReader& reader,
                     std::uint32_t count);
  Outcome WritePlot(const RunFiles& files, const DesignedKernels& kernels) const;

  RunOptions options_;
  DataPaths paths_;
  std::vector<std::string> warnings_;
  // Where --plot leads, found once: the folder to lock, the checks and the
  // staging all go by it.
  OutputTarget plotTarget_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_FILTER_APPLICATION_H
