// The record a commit leaves in every folder it writes into before its first
// rename, so that the next run in one of those folders can finish or undo a
// commit whose process died halfway; and the hidden names a process gives
// its temporaries and backups. Those carry a mark nobody types by hand
// ("~brindlevar") and the process id, so that the cleanup can tell the
// tool's own leftovers of a dead process from a user's ".notes.old-2024-06".
#ifndef BRINDLEVAR_FILES_COMMIT_RECORD_H
#define BRINDLEVAR_FILES_COMMIT_RECORD_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlevar::detail {

// Every copy of a record is named ".brindlevar-commit-<pid>-<n>".
inline constexpr const char kRecordPrefix[] = ".brindlevar-commit-";
// A record name of this process not used before by it. <n> starts at a
// random number, so that nobody can take the names a process is about to
// use in advance; a name that is taken all the same is skipped.
std::string NewRecordName();

// The kinds of hidden name: ".NAME~brindlevar.tmp-<pid>-<n>" for a
// temporary, ".NAME~brindlevar.old-<pid>-<n>" for the backup of a file
// being replaced.
inline constexpr const char kTemporaryMark[] = "~brindlevar.tmp-";
inline constexpr const char kBackupMark[] = "~brindlevar.old-";

struct RecordFolder {
  std::string path;  // absolute, as the committing process resolved it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct RecordEntry {
  std::size_t folder = 0;  // index into CommitRecord::folders
  std::string finalName;   // names inside that folder
  std::string tempName;
  std::string backupName;
  std::uint64_t tempDevice = 0;  // the temporary's identity: the final name
  std::uint64_t tempInode = 0;   // holds it once it has been renamed
};

struct CommitRecord {
  std::vector<RecordFolder> folders;
  std::vector<RecordEntry> entries;
};

// The bytes of a record: a header line, then NUL-terminated fields (names
// may hold any byte but NUL and '/'), then an end mark, so that a record cut
// short by a crash is never taken for a whole one.
std::string EncodeRecord(const CommitRecord& record);
// `owner`: the process the record's name says wrote it. Every name in it must
// be a plain name in its folder, and every temporary and backup one of that
// process's hidden names: anything else is no record of ours.
std::optional<CommitRecord> DecodeRecord(const std::string& bytes, pid_t owner);

// The process id in a record's file name, or in a hidden temporary or
// backup name (".NAME~brindlevar.tmp-<pid>-<n>",
// ".NAME~brindlevar.old-<pid>-<n>", the whole suffix checked); nothing for
// any other name.
std::optional<pid_t> RecordOwner(const std::string& fileName);
std::optional<pid_t> HiddenFileOwner(const std::string& fileName);
// The same for a temporary's name only.
std::optional<pid_t> TemporaryOwner(const std::string& fileName);

// A hidden name beside path: ".NAME<mark><pid>-<n>" (mark: kTemporaryMark
// or kBackupMark; <n> counted from a random start), with NAME cut short
// where the whole would be longer than the folder allows, so that every
// name the file system accepts can be staged.
std::string HiddenNameBeside(const std::string& path, const char* mark);

// True only when no process has this id any more: a process of another
// user still exists (EPERM), and so does this one.
bool ProcessIsGone(pid_t pid);

}  // namespace brindlevar::detail

#endif  // BRINDLEVAR_FILES_COMMIT_RECORD_H
