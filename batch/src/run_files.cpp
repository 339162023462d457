/*
 * Tracks a run's kernel, scratch, output and plot files as pairs of a staged path to write and a
 * name to report. Stage fills these records through StageOne, after which ForDesign hands the
 * kernel and scratch paths to the design step and NameOf maps a staged path back to its name.
 * Commit comes last and has staged_ put the files in place.
 */
#include "batch/run_files.h"

#include <cerrno>

#include "stream/output_target.h"
#include "textio/file_failure.h"

namespace brindlevar {

Outcome RunFiles::StageOne(const std::string& finalPath, KnownFile& file) {
  file.name = finalPath;
  file.path = staged_.Stage(finalPath);
  if (file.path.empty()) {
    // errno still has to hold Stage's error here, so no call that might change it belongs between
    // the two.
    return Outcome::Failure(FileFailure(finalPath, FileOperation::kCreateBeside, errno));
  }
  file.identity = staged_.IdentityOf(file.path);
  return Outcome::Success();
}

// Stops at the first failure and returns it; files staged before that stay with staged_.
Outcome RunFiles::Stage(const DataPaths& paths, const RunOptions& options,
                        const OutputTarget* plot) {
  for (const FilterId filter : kAllFilters) {
    const std::size_t slot = SlotOf(filter);
    if (Outcome o = StageOne(paths.kernelFiles[slot], kernels_[slot]); !o.ok) return o;
  }
  if (Outcome o = StageOne(options.scratchPath, scratch_); !o.ok) return o;
  for (const FilterId filter : kAllFilters) {
    const std::size_t slot = SlotOf(filter);
    if (Outcome o = StageOne(paths.outputFiles[slot], outputs_[slot]); !o.ok) return o;
  }
  if (plot == nullptr) return Outcome::Success();
  // The plot alone follows a link to its file, staged in that file's folder,
  // and is written straight into a stream (WritePlot opens it): no
  // temporary, and plot_ keeps only its name.
  if (plot->kind() == OutputTarget::Kind::kStream) {
    plot_ = {std::string(), paths.plotFile, std::nullopt};
    return Outcome::Success();
  }
  if (Outcome o = StageOne(plot->FinalPath(), plot_); !o.ok) return o;
  // StageOne recorded the link's target as the name; this restores the path as given, so NameOf
  // returns that one.
  plot_.name = paths.plotFile;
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
    // A file without an identity gets no entry, so expected can be shorter than the list of paths.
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
    // A streamed plot has an empty path, which must not match an empty argument.
    if (!file->path.empty() && file->path == path) return file->name;
  }
  // A path that was not staged here comes back unchanged, so callers can pass any path.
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
