// The file a signal fuzz target writes each input into, one per process,
// removed at exit; readers of signal files open files, not memory.
#ifndef BRINDLEVAR_FUZZ_SIGNAL_FUZZ_FILE_H
#define BRINDLEVAR_FUZZ_SIGNAL_FUZZ_FILE_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "text_model.h"

namespace brindlevar::fuzz {

class SignalFuzzFile {
 public:
  explicit SignalFuzzFile(const char* suffix)
      : path_((std::filesystem::temp_directory_path() /
               ("brindlevar-signal-fuzz-" + std::to_string(getpid()) + suffix))
                  .string()) {}
  ~SignalFuzzFile() { std::remove(path_.c_str()); }
  SignalFuzzFile(const SignalFuzzFile&) = delete;
  SignalFuzzFile& operator=(const SignalFuzzFile&) = delete;

  const std::string& path() const { return path_; }
  // The path, holding exactly `size` bytes of data.
  const std::string& Hold(const std::uint8_t* data, std::size_t size) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    Check(file != nullptr, "cannot create the fuzz file", path_);
    Check(std::fwrite(data, 1, size, file) == size, "cannot write the fuzz file", path_);
    Check(std::fclose(file) == 0, "cannot write the fuzz file", path_);
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace brindlevar::fuzz

#endif  // BRINDLEVAR_FUZZ_SIGNAL_FUZZ_FILE_H
