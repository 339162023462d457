#include "files/private_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/interrupt_cleanup.h"

namespace brindlevar {

PrivateFolder::PrivateFolder(std::initializer_list<const char*> fileNames) {
  const char* base = std::getenv("TMPDIR");
  parent_ = (base != nullptr && *base != '\0') ? base : "/tmp";
  std::string pattern = parent_;
  if (pattern.back() != '/') pattern += '/';
  pattern += "brindlevar-XXXXXX";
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
