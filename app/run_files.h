// Every file a batch run writes, staged: kernels, scratch file, outputs and
// the plot each live under a temporary name beside its final one until the
// run commits them all together.
#ifndef BRINDLEVAR_APP_RUN_FILES_H
#define BRINDLEVAR_APP_RUN_FILES_H

#include <array>
#include <string>

#include "app/filter_application.h"
#include "app/staged_files.h"

namespace brindlevar {

class RunFiles {
 public:
  // Creates the temporaries: kernels, scratch file, outputs, and the plot
  // when the run draws one.
  Outcome Stage(const DataPaths& paths, const RunOptions& options);

  const RunFile& Kernel(int filterIndex) const { return kernels_[filterIndex - 1]; }
  const RunFile& Output(int filterIndex) const { return outputs_[filterIndex - 1]; }
  const RunFile& Scratch() const { return scratch_; }
  const RunFile& Plot() const { return plot_; }

  // Where the design writes: the temporaries.
  KernelFileSet ForDesign() const;
  // The name users know for a file of the run: the final name of a
  // temporary, any other path as it is.
  std::string NameOf(const std::string& path) const;

  // Gives every file its final name, all or none.
  Outcome Commit();

 private:
  Outcome StageOne(const std::string& finalPath, RunFile& file);

  StagedFiles staged_;
  std::array<RunFile, kFilterCount> kernels_;
  std::array<RunFile, kFilterCount> outputs_;
  RunFile scratch_;
  RunFile plot_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_RUN_FILES_H
