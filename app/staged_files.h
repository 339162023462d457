// Files written under temporary names and given their final names only when
// the whole run has succeeded, so that a failed or interrupted run never
// leaves a truncated file under a kernel or output file's own name.
#ifndef BRINDLEVAR_APP_STAGED_FILES_H
#define BRINDLEVAR_APP_STAGED_FILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace brindlevar {

class StagedFiles {
 public:
  StagedFiles() = default;
  // Removes every temporary that was not committed.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Creates an empty temporary file beside finalPath (same folder, so the
  // final rename is atomic) and returns its name; empty on failure, with
  // errno set. The temporary is registered for removal on SIGINT/SIGTERM.
  std::string Stage(const std::string& finalPath);
  // Renames every temporary to its final name, in staging order. Returns
  // false (errno set, failedPath named) if a rename fails; the temporaries
  // not yet renamed are removed.
  bool CommitAll(std::string& failedPath);
  // Removes every temporary.
  void DiscardAll();

 private:
  struct Entry {
    std::string finalPath;
    std::string tempPath;
    std::size_t slot;
  };
  std::vector<Entry> entries_;
};

// Installs SIGINT/SIGTERM/SIGHUP handlers that remove every staged temporary
// and then end the process by the same signal.
void InstallCleanupSignalHandlers();

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_STAGED_FILES_H
