/*
 * Links each final file name of a run to the temporary that stands in for it. Stage must come
 * first, since it fills the entries that ForDesign and NameOf read. Commit then renames the
 * temporaries through staged_.
 */
#include "app/run_files.h"

#include <cerrno>
#include <cstring>

namespace brindlevar {

Outcome RunFiles::StageOne(const std::string& finalPath, RunFile& file) {
  file.name = finalPath;
  file.path = staged_.Stage(finalPath);
  if (file.path.empty()) {
    return Outcome::Failure(finalPath +
                            ": cannot create a file beside it: " + std::strerror(errno));
  }
  // Taken right after creation, so that a later open can tell whether the path still leads to the
  // same file.
  file.identity = staged_.IdentityOf(file.path);
  return Outcome::Success();
}

// Stops at the first failure; temporaries made before it stay with staged_, whose destructor
// removes them. The order here is also the order of the renames: kernels, scratch file, outputs,
// plot.
Outcome RunFiles::Stage(const DataPaths& paths, const RunOptions& options) {
  for (int i = 1; i <= kFilterCount; ++i) {
    if (Outcome o = StageOne(paths.kernelFiles[i - 1], kernels_[i - 1]); !o.ok) return o;
  }
  if (Outcome o = StageOne(options.scratchPath, scratch_); !o.ok) return o;
  for (int i = 1; i <= kFilterCount; ++i) {
    if (Outcome o = StageOne(paths.outputFiles[i - 1], outputs_[i - 1]); !o.ok) return o;
  }
  if (options.plot) return StageOne(paths.plotFile, plot_);
  return Outcome::Success();
}

KernelFileSet RunFiles::ForDesign() const {
  KernelFileSet files;
  // The slot numbers fix which design writes to which file, so a change in the filter order must
  // be made here too.
  files.lowPass = kernels_[0].path;
  files.lowPass2 = kernels_[1].path;
  files.highPass = kernels_[2].path;
  files.notch = kernels_[3].path;
  files.bandPass = kernels_[4].path;
  files.scratch = scratch_.path;
  for (const RunFile* file :
       {&kernels_[0], &kernels_[1], &kernels_[2], &kernels_[3], &kernels_[4], &scratch_}) {
    if (file->identity) files.expected.emplace_back(file->path, *file->identity);
  }
  return files;
}

std::string RunFiles::NameOf(const std::string& path) const {
  for (const auto* group : {&kernels_, &outputs_}) {
    for (const RunFile& file : *group) {
      if (file.path == path) return file.name;
    }
  }
  for (const RunFile* file : {&scratch_, &plot_}) {
    // plot_ has an empty path when the run draws no plot, and an empty argument must not count as
    // a match.
    if (!file->path.empty() && file->path == path) return file->name;
  }
  return path;
}

Outcome RunFiles::Commit() {
  std::string failedPath;
  if (!staged_.CommitAll(failedPath)) {
    return Outcome::Failure(failedPath + ": cannot replace: " + std::strerror(errno));
  }
  return Outcome::Success();
}

}  // namespace brindlevar
