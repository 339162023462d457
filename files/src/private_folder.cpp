#include "files/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "commit_record.h"
#include "descriptors.h"
#include "files/interrupt_cleanup.h"

namespace brindlevar {
namespace {

// The same mark as the hidden temporaries' (commit_record.h): a folder of
// the user's own that merely starts with the tool's name is never emptied.
constexpr const char kPrefix[] = "brindlevar~design-";

// The owner's process id in "brindlevar~design-<pid>-XXXXXX"; 0 for any
// other name.
pid_t OwnerOf(const std::string& name) {
  const std::string prefix = kPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  pid_t pid = 0;
  std::size_t i = prefix.size();
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (pid > 99999999) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  if (i == prefix.size() || i + 7 != name.size() || name[i] != '-') return 0;
  return pid;
}

// Removes one folder a dead process left: only its own user's, never
// through a symbolic link, and only the files directly in it (the design
// writes no deeper).
void RemoveLeftFolder(int parent, const std::string& name) {
  const Descriptor folder(
      openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 || fstat(folder.get(), &info) != 0 || info.st_uid != geteuid()) return;
  for (const std::string& file : NamesIn(folder.get())) unlinkat(folder.get(), file.c_str(), 0);
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The folders of design runs that ended without removing theirs (SIGKILL,
// a crash); a live process's folder stays.
void RemoveFoldersOfDeadProcesses(const std::string& parent) {
  const Descriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return;
  for (const std::string& name : NamesIn(folder.get())) {
    const pid_t owner = OwnerOf(name);
    if (owner > 0 && detail::ProcessIsGone(owner)) RemoveLeftFolder(folder.get(), name);
  }
}

}  // namespace

PrivateFolder::PrivateFolder(std::initializer_list<const char*> fileNames) {
  const char* base = std::getenv("TMPDIR");
  parent_ = (base != nullptr && *base != '\0') ? base : "/tmp";
  const int error = errno;
  RemoveFoldersOfDeadProcesses(parent_);
  errno = error;
  std::string pattern = parent_;
  if (pattern.back() != '/') pattern += '/';
  // The owner's process id in the name lets a later run tell the folder of
  // a process that died without removing it from one still in use.
  pattern += kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;  // mode 0700
  // Every name that may be written into it goes to the interrupt cleanup
  // first, the folder last (it is removed once its files are).
  for (const char* name : fileNames) {
    const std::size_t slot = AddRemovalOnInterrupt(pattern + "/" + name, RemovalKind::kFile);
    if (slot != kNoRemovalSlot) removalSlots_.push_back(slot);
  }
  const std::size_t slot = AddRemovalOnInterrupt(pattern, RemovalKind::kFolder);
  if (slot != kNoRemovalSlot) removalSlots_.push_back(slot);
  for (const char* name : fileNames) names_.push_back(pattern + "/" + name);
  path_ = pattern + "/";
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  for (const std::string& file : names_) unlink(file.c_str());
  rmdir(path_.c_str());
  for (const std::size_t slot : removalSlots_) DropRemovalOnInterrupt(slot);
}

}  // namespace brindlevar
