// Identity of a file as the system knows it: the device and inode that
// fstat reports. Used to refuse a file that was swapped for another (or for
// a symbolic link) between the moment it was created and a later open.
#ifndef BRINDLEVAR_TEXTIO_FILE_IDENTITY_H
#define BRINDLEVAR_TEXTIO_FILE_IDENTITY_H
#include <cstdint>
namespace brindlevar {
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
}  // namespace brindlevar
#endif
