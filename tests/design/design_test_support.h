// Helpers shared by the design tests: a fresh working directory per test and
// an independent way to read kernel files (raw bytes split on CR LF, values
// parsed with strtod), so the checks do not lean on the reader under test.
#ifndef BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H
#define BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brindlevar::testing {

namespace fs = std::filesystem;

// Each test runs in its own empty directory, which is also the working
// directory, because the default scratch file is a relative name.
class DesignDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(previous_, ec);
  }
  const fs::path& Dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  fs::path previous_;
};

inline std::string ReadBytes(const std::string& path) { return TempDir::Read(path); }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The lines of a file whose every line ends in CR LF; a stray CR or LF, or a
// last line without its end, fails the calling test.
inline std::vector<std::string> ReadLines(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": last line has no CR LF";
      break;
    }
    std::string line = bytes.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << path << ": stray CR or LF in line " << lines.size() + 1;
    }
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

inline std::vector<double> ReadValues(const std::string& path) {
  std::vector<double> values;
  for (const std::string& line : ReadLines(path)) {
    char* end = nullptr;
    values.push_back(std::strtod(line.c_str(), &end));
    if (end == line.c_str() || *end != '\0') ADD_FAILURE() << path << ": '" << line << "'";
  }
  return values;
}

// The value a six-digit text of x reads back as.
inline double Round6(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", x);
  return std::strtod(text, nullptr);
}

inline double Sum(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H
