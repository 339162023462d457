// Descriptors closed on every way out of a scope, and the names in a folder
// opened as one: the commit, its repair and the private folders work
// through descriptors so that a name swapped meanwhile cannot redirect them.
#ifndef BRINDLEVAR_FILES_DESCRIPTORS_H
#define BRINDLEVAR_FILES_DESCRIPTORS_H

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brindlevar {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Every name in the open folder `folder`, "." and ".." left out; none if it
// cannot be listed. The folder's own descriptor stays open and unmoved.
inline std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int fd = dup(folder);
  if (fd < 0) return names;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return names;
  }
  rewinddir(listing);
  while (const dirent* item = readdir(listing)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_DESCRIPTORS_H
