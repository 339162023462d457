/*
 * Makes a folder for temporary files and removes it with the listed files, from the destructor or
 * from the interrupt cleanup. Both ways call RemoveAll on one process-wide table of names, which
 * the constructor fills. The table describes a single folder, so two must not be alive at once.
 */
#include "app/private_folder.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/interrupt_cleanup.h"

namespace brindlevar {
namespace {

// The signal handler may not allocate: the names to remove are laid out in
// fixed storage when the folder is made, folder last.
constexpr std::size_t kMaxNames = 16;
constexpr std::size_t kMaxPath = 4096;
char removalPaths[kMaxNames + 1][kMaxPath];
std::atomic<std::size_t> removalCount{0};

// Async-signal-safe: unlink and rmdir only.
void RemoveAll(std::size_t count) {
  // With a count of 3 this unlinks entries 0 and 1 and leaves entry 2 to rmdir, which needs the
  // folder empty. Writing i + 1 keeps a count of 0 from wrapping around.
  for (std::size_t i = 0; i + 1 < count; ++i) unlink(removalPaths[i]);
  if (count > 0) rmdir(removalPaths[count - 1]);
}

void RemovePrivateFolderOnInterrupt() { RemoveAll(removalCount.load()); }

}  // namespace

PrivateFolder::PrivateFolder(std::initializer_list<const char*> fileNames) {
  const char* base = std::getenv("TMPDIR");
  parent_ = (base != nullptr && *base != '\0') ? base : "/tmp";
  std::string pattern = parent_;
  if (pattern.back() != '/') pattern += '/';
  pattern += "brindlevar-XXXXXX";
  if (fileNames.size() > kMaxNames || pattern.size() + 64 >= kMaxPath) {
    errno = ENAMETOOLONG;
    return;
  }
  // mkdtemp replaces the X's in place, so from here on pattern is the folder's real path. On
  // failure path_ stays empty, which tells the destructor there is nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) return;  // mode 0700
  path_ = pattern + "/";
  std::size_t count = 0;
  for (const char* name : fileNames) {
    const std::string file = path_ + name;
    if (file.size() >= kMaxPath) continue;
    std::memcpy(removalPaths[count++], file.c_str(), file.size() + 1);
  }
  std::memcpy(removalPaths[count++], pattern.c_str(), pattern.size() + 1);
  // Stored after the names are complete, so a handler that sees this count finds each of them in
  // full.
  removalCount.store(count);
  RegisterInterruptCleanup(RemovePrivateFolderOnInterrupt);
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  const std::size_t count = removalCount.exchange(0);
  RemoveAll(count);
}

}  // namespace brindlevar
