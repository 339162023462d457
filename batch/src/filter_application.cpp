#include "batch/filter_application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/run_files.h"
#include "files/commit_recovery.h"
#include "files/file_path.h"
#include "files/folder_lock.h"
#include "stream/output_target.h"

namespace brindlevar {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two paths name the same entry: the same folder (by identity, so
// "a/../b" and "./b" are found out) and the same last component, or, for a
// file that exists, the same file through a link.
bool SameEntry(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat fileA {};
  struct stat fileB {};
  if (stat(a.c_str(), &fileA) == 0 && stat(b.c_str(), &fileB) == 0 && SameFile(fileA, fileB)) {
    return true;
  }
  const std::string folderA = FolderOfFile(a);
  const std::string folderB = FolderOfFile(b);
  if (a.substr(folderA.size()) != b.substr(folderB.size())) return false;
  struct stat dirA {};
  struct stat dirB {};
  return stat(folderA.empty() ? "." : folderA.c_str(), &dirA) == 0 &&
         stat(folderB.empty() ? "." : folderB.c_str(), &dirB) == 0 && SameFile(dirA, dirB);
}

}  // namespace

FilterApplication::FilterApplication(RunOptions options)
    : options_(std::move(options)), paths_(DataPaths::For(options_.dataDir, options_.plotPath)) {}

FilterApplication::~FilterApplication() = default;

Outcome FilterApplication::CheckFolders() const {
  struct Folder {
    const std::string& path;
    bool written;
  };
  for (const Folder& folder : {Folder{paths_.inputsDir, false}, Folder{paths_.kernelsDir, true},
                               Folder{paths_.outputsDir, true}}) {
    struct stat info {};
    const bool found = stat(folder.path.c_str(), &info) == 0;
    if (!found && errno != ENOTDIR) {
      return Outcome::Failure(folder.path + ": folder " +
                              (errno == ENOENT ? std::string("missing (it is not created)")
                                               : std::string(std::strerror(errno))));
    }
    // With its trailing slash, a plain file in the folder's place fails to
    // stat with ENOTDIR.
    if (!found || !S_ISDIR(info.st_mode)) return Outcome::Failure(folder.path + ": not a folder");
    if (folder.written && access(folder.path.c_str(), W_OK | X_OK) != 0) {
      return Outcome::Failure(folder.path + ": folder not writable: " + std::strerror(errno));
    }
  }
  return Outcome::Success();
}

Outcome FilterApplication::CheckFinalNames() const {
  std::vector<std::string> names(paths_.kernelFiles.begin(), paths_.kernelFiles.end());
  names.insert(names.end(), paths_.outputFiles.begin(), paths_.outputFiles.end());
  names.push_back(options_.scratchPath);
  for (const std::string& name : names) {
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Outcome::Failure(name + ": is a folder, cannot be replaced by a file");
    }
  }
  return Outcome::Success();
}

// The plot is the one file whose name the user chooses. A stream is written
// into, unless it is an input of the run (/dev/stdout appending to the
// wave); a file (or the file a link leads to) is replaced by an SVG document,
// so it must not be one of the run's own files (by name, by another spelling
// of it, or through a link), nor a folder.
Outcome FilterApplication::CheckPlotFile(const OutputTarget& target) const {
  const std::string& plot = paths_.plotFile;
  if (Outcome o = target.CheckWritable(plot, "the plot"); !o.ok) return o;
  if (target.kind() == OutputTarget::Kind::kStream) {
    return RefuseInputIsOutput({paths_.parameterFile, paths_.inputWave}, plot);
  }
  std::vector<std::string> own = {paths_.parameterFile, paths_.inputWave, options_.scratchPath};
  own.insert(own.end(), paths_.kernelFiles.begin(), paths_.kernelFiles.end());
  own.insert(own.end(), paths_.outputFiles.begin(), paths_.outputFiles.end());
  for (const std::string& file : own) {
    if (SameEntry(file, plot)) {
      return Outcome::UsageFailure(plot + ": is " + file +
                                   ", a file of the run itself; choose another name for the plot");
    }
  }
  return Outcome::Success();
}

Outcome FilterApplication::Run() {
  // One batch run at a time in the folders it writes into, from the first
  // check to the last rename.
  FolderLock lock;
  std::vector<std::string> folders = {paths_.kernelsDir, paths_.outputsDir,
                                      FolderOfFile(options_.scratchPath)};
  // A stream (a terminal, a pipe, /dev/stdout) is written into, not
  // replaced: it is only recognised here, and opened when the plot is
  // ready. A file's temporary goes beside the file the name leads to.
  Outcome plotFound = Outcome::Success();
  if (options_.plot) {
    plotFound = plotTarget_.Resolve(paths_.plotFile, false);
    if (plotFound.ok && plotTarget_.kind() == OutputTarget::Kind::kFile) {
      folders.push_back(FolderOfFile(plotTarget_.FinalPath()));
    }
  }
  if (Outcome o = CheckFolders(); !o.ok) return o;
  if (FolderLockResult locked = lock.Acquire(folders); !locked.ok()) {
    return Outcome::Failure(locked.message);
  }
  // A run killed in the middle of its commit left it half done: finished or
  // undone here, before this run stages anything beside it.
  RecoverDeadCommits(folders, FolderLocking::kHeldByCaller);
  if (Outcome o = LoadParameters(); !o.ok) return o;
  CollectWarnings();
  if (Outcome o = CheckBand(); !o.ok) return o;
  // The input wave is opened once: the reader that checks its count line
  // streams its samples after the design, so a pipe or FIFO works too.
  TextValueReader input;
  std::uint32_t count = 0;
  if (Outcome o = OpenInputWave(input, count); !o.ok) return o;
  if (Outcome o = CheckFinalNames(); !o.ok) return o;
  if (options_.plot) {
    if (!plotFound.ok) return plotFound;
    if (Outcome o = CheckPlotFile(plotTarget_); !o.ok) return o;
  }

  RunFiles files;
  if (Outcome o = files.Stage(paths_, options_, options_.plot ? &plotTarget_ : nullptr); !o.ok) {
    return o;
  }
  // The filter runs take the kernels' values as the design keeps them, the
  // very values their files read back as, instead of reading the files.
  DesignedKernels kernels;
  if (Outcome o = DesignKernels(files, kernels); !o.ok) return o;
  if (options_.plot) {
    if (Outcome o = WritePlot(files, kernels); !o.ok) return o;
  }
  if (Outcome o = RunFilters(files, kernels, input, count); !o.ok) return o;
  return files.Commit();
}

Outcome FilterApplication::DesignKernels(const RunFiles& files, DesignedKernels& kernels) const {
  DesignResult designed =
      gKernelDesigner.DesignAllKernels(files.ForDesign(), options_.window, kernels);
  if (designed.ok()) return Outcome::Success();
  designed.path = files.NameOf(designed.path);
  return Outcome::Failure(Describe(designed));
}

}  // namespace brindlevar
