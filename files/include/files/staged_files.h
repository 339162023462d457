// Files written under temporary names and given their final names only when
// the whole run has succeeded, all of them or none, so that a failed or
// interrupted run never leaves a truncated file under a kernel or output
// file's own name, nor a mix of new and old files.
#ifndef BRINDLEVAR_FILES_STAGED_FILES_H
#define BRINDLEVAR_FILES_STAGED_FILES_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "textio/file_identity.h"

namespace brindlevar {

class CleanupSignalsHeld;

class StagedFiles {
 public:
  StagedFiles() = default;
  // Removes every temporary that was not committed.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Creates an empty temporary file beside finalPath (same folder, so the
  // final rename is atomic) and returns its name; empty on failure, with
  // errno set. The temporary is removed if SIGINT, SIGTERM or SIGHUP ends
  // the process (see interrupt_cleanup.h).
  std::string Stage(const std::string& finalPath);
  // The file Stage created under tempPath: writers open the temporary by
  // name with this identity (TextValueWriter::Open(path, identity)) so that
  // a name swapped in meanwhile is refused. Empty for a name not staged.
  std::optional<FileIdentity> IdentityOf(const std::string& tempPath) const;

  // Gives every temporary its final name, all or nothing, with SIGINT,
  // SIGTERM and SIGHUP held meanwhile:
  // - each temporary is checked to be the file Stage created, takes the
  //   permission bits (never set-id bits) of a regular file it replaces, and
  //   is flushed to the disk;
  // - a record of what the commit is about to do (every final name, its
  //   temporary and the backup name of the file it replaces) is written and
  //   flushed into each folder it writes into, as
  //   ".brindlevar-commit-<pid>-<n>", created exclusively under a name
  //   nobody holds (a name taken by anyone is skipped, never followed or
  //   replaced), and removed at the end; should the
  //   process die meanwhile, RecoverDeadCommits (commit_recovery.h) finishes
  //   or undoes the commit from it;
  // - a signal that arrived before the first rename stops the commit, which
  //   then fails (EINTR) with every name as before, and the signal ends the
  //   process when the hold is lifted; one that arrives later is dropped
  //   once every file has its name, so a finished commit is never reported
  //   as cut short;
  // - the files it replaces are kept aside until every rename has
  //   succeeded; on the first failure every file already replaced is put
  //   back and every new name removed, so every final name is as before;
  // - each folder that received a file is flushed to the disk.
  // Returns false on failure, with errno set and failedPath naming the
  // final file, folder or record at fault, never a temporary; every temporary is
  // removed either way.
  bool CommitAll(std::string& failedPath);
  // Removes every temporary.
  void DiscardAll();

 private:
  struct Entry {
    std::string finalPath;
    std::string tempPath;
    std::size_t slot;
    FileIdentity identity;
  };
  struct Replacement;

  bool PrepareAll(std::vector<Replacement>& journal, std::string& failedPath);
  bool WriteRecords(const std::vector<Replacement>& journal, std::string& failedPath);
  void RemoveRecords();
  int KeepPrevious(Replacement& r);
  bool ReplaceAll(std::vector<Replacement>& journal, const CleanupSignalsHeld& held,
                  std::string& failedPath);
  bool SyncFolders(const std::vector<Replacement>& journal, std::string& failedPath);

  std::vector<Entry> entries_;
  std::vector<std::string> records_;  // the copies of the commit's record
};

namespace detail {
// The calls through which CommitAll changes names: tests replace them to
// make one fail at a chosen point. Both follow rename(2) and link(2).
struct CommitCalls {
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
};
extern CommitCalls gCommitCalls;
}  // namespace detail

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_STAGED_FILES_H
