#include "batch/run_files.h"

#include <cerrno>

#include "textio/file_failure.h"

namespace brindlevar {

Outcome RunFiles::StageOne(const std::string& finalPath, KnownFile& file) {
  file.name = finalPath;
  file.path = staged_.Stage(finalPath);
  if (file.path.empty()) {
    return Outcome::Failure(FileFailure(finalPath, FileOperation::kCreateBeside, errno));
  }
  file.identity = staged_.IdentityOf(file.path);
  return Outcome::Success();
}

Outcome RunFiles::Stage(const DataPaths& paths, const RunOptions& options) {
  for (const FilterId filter : kAllFilters) {
    const std::size_t slot = SlotOf(filter);
    if (Outcome o = StageOne(paths.kernelFiles[slot], kernels_[slot]); !o.ok) return o;
  }
  if (Outcome o = StageOne(options.scratchPath, scratch_); !o.ok) return o;
  for (const FilterId filter : kAllFilters) {
    const std::size_t slot = SlotOf(filter);
    if (Outcome o = StageOne(paths.outputFiles[slot], outputs_[slot]); !o.ok) return o;
  }
  if (options.plot) return StageOne(paths.plotFile, plot_);
  return Outcome::Success();
}

KernelFileSet RunFiles::ForDesign() const {
  KernelFileSet files;
  files.lowPass = Kernel(FilterId::kLowPass).path;
  files.lowPass2 = Kernel(FilterId::kLowPass2).path;
  files.highPass = Kernel(FilterId::kHighPass).path;
  files.notch = Kernel(FilterId::kNotch).path;
  files.bandPass = Kernel(FilterId::kBandPass).path;
  files.scratch = scratch_.path;
  for (const KnownFile& file : kernels_) {
    if (file.identity) files.expected.emplace_back(file.path, *file.identity);
  }
  if (scratch_.identity) files.expected.emplace_back(scratch_.path, *scratch_.identity);
  return files;
}

std::string RunFiles::NameOf(const std::string& path) const {
  for (const auto* group : {&kernels_, &outputs_}) {
    for (const KnownFile& file : *group) {
      if (file.path == path) return file.name;
    }
  }
  for (const KnownFile* file : {&scratch_, &plot_}) {
    if (!file->path.empty() && file->path == path) return file->name;
  }
  return path;
}

Outcome RunFiles::Commit() {
  std::string failedPath;
  if (!staged_.CommitAll(failedPath)) {
    return Outcome::Failure(FileFailure(failedPath, FileOperation::kReplace, errno));
  }
  return Outcome::Success();
}

}  // namespace brindlevar
