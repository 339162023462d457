// A fresh directory for one test's files, removed with everything in it, and
// the byte-exact file reads and writes the tests make around it.
#ifndef BRINDLEVAR_TESTS_SUPPORT_TEMP_DIR_H
#define BRINDLEVAR_TESTS_SUPPORT_TEMP_DIR_H

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace brindlevar::testing {

// Every byte of a file, line ends untouched; empty if it cannot be opened,
// so that a missing file shows as a difference in the comparison that reads it.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file with exactly these bytes, creating its folders first. A
// write that fails throws: a test must not go on with inputs it never made.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("brindlevar-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken away the write permission of its folder.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Writes a file of this folder (see WriteFile) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    WriteFile(path, bytes);
    return path;
  }

  // ReadFile under the name the folder's users know it by.
  static std::string Read(const std::string& path) { return ReadFile(path); }

 private:
  std::filesystem::path path_;
};

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_TEMP_DIR_H
