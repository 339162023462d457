// A private temporary folder (mode 0700, under $TMPDIR or /tmp) for the
// intermediate files of a single-kernel design, removed with its files when
// the object goes, and by the interrupt cleanup if a signal ends the process
// first. Only the file names given at creation are ever written into it.
#ifndef BRINDLEVAR_FILES_PRIVATE_FOLDER_H
#define BRINDLEVAR_FILES_PRIVATE_FOLDER_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace brindlevar {

class PrivateFolder {
 public:
  // Creates the folder; Ok() says whether it worked (errno set if not).
  // fileNames: every name that may be written into it.
  explicit PrivateFolder(std::initializer_list<const char*> fileNames);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Ok() const { return !path_.empty(); }
  // Where it was to be made, for a message when that failed.
  const std::string& Parent() const { return parent_; }
  // The folder, ending in '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string parent_;
  std::vector<std::string> names_;         // every file that may be in it
  std::vector<std::size_t> removalSlots_;  // its entries in the interrupt cleanup
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_PRIVATE_FOLDER_H
