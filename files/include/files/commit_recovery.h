// What a process killed in the middle of writing files left in a folder
// (SIGKILL, a crash, a power cut), repaired by the next process that writes
// there, before it writes anything.
#ifndef BRINDLEVAR_FILES_COMMIT_RECOVERY_H
#define BRINDLEVAR_FILES_COMMIT_RECOVERY_H

#include <string>
#include <vector>

namespace brindlevar {

enum class FolderLocking {
  kHeldByCaller,  // the caller holds a FolderLock on every folder
  kTakeBriefly,   // taken for the repair and released; a busy folder is skipped
};

// For every commit record (see StagedFiles::CommitAll) in these folders
// whose process no longer exists: the commit is finished if its renames had
// started and every temporary not yet renamed is still there, and undone
// otherwise, so every file it names ends all new or all old; then its
// temporaries, backups and every copy of its record go. A record naming a
// folder that another process holds locked, or that is gone, waits for a
// later run. Only records that this user wrote and nobody else can change
// are acted on; anything else under a record's name is left alone, and the
// files of another user's record wait for that user. The tool's own hidden
// temporaries (marked "~brindlevar", see StagedFiles) of processes that no
// longer exist, and that no remaining record names, are removed too, but
// only regular files of this user: root never removes another user's file.
// A backup no record names is kept: it is the one copy of a file a failed
// commit could not put back. Best effort and silent: anything it cannot
// repair stays as it was.
void RecoverDeadCommits(const std::vector<std::string>& folders, FolderLocking locking);

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_COMMIT_RECOVERY_H
