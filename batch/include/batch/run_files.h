// Every file a batch run writes, staged: kernels, scratch file, outputs and
// the plot each live under a temporary name beside its final one until the
// run commits them all together.
#ifndef BRINDLEVAR_BATCH_RUN_FILES_H
#define BRINDLEVAR_BATCH_RUN_FILES_H

#include <array>
#include <string>

#include "batch/data_layout.h"
#include "batch/run_options.h"
#include "design/filter_id.h"
#include "design/kernel_designer.h"
#include "files/known_file.h"
#include "files/staged_files.h"
#include "report/outcome.h"
#include "stream/output_target.h"

namespace brindlevar {

class RunFiles {
 public:
  // Creates the temporaries: kernels, scratch file, outputs, and the plot
  // when the run draws one.
  // plot: where --plot leads (resolved, not opened), or null without a plot.
  Outcome Stage(const DataPaths& paths, const RunOptions& options, const OutputTarget* plot);

  const KnownFile& Kernel(FilterId filter) const { return kernels_[SlotOf(filter)]; }
  const KnownFile& Output(FilterId filter) const { return outputs_[SlotOf(filter)]; }
  const KnownFile& Scratch() const { return scratch_; }
  const KnownFile& Plot() const { return plot_; }

  // Where the design writes: the temporaries.
  KernelFileSet ForDesign() const;
  // The name users know for a file of the run: the final name of a
  // temporary, any other path as it is.
  std::string NameOf(const std::string& path) const;

  // Gives every file its final name, all or none.
  Outcome Commit();

 private:
  Outcome StageOne(const std::string& finalPath, KnownFile& file);

  StagedFiles staged_;
  std::array<KnownFile, kFilterCount> kernels_;
  std::array<KnownFile, kFilterCount> outputs_;
  KnownFile scratch_;
  KnownFile plot_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_RUN_FILES_H
