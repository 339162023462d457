// The values of a file the tool wrote, read without the tool's own reader:
// raw bytes split on CR LF, each line parsed whole by strtod. A fault in the
// reader then cannot hide the same fault in what was written.
#ifndef BRINDLEVAR_TESTS_SUPPORT_VALUE_FILE_H
#define BRINDLEVAR_TESTS_SUPPORT_VALUE_FILE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace brindlevar::testing {

// The lines of a file whose every line ends in CR LF; a stray CR or LF, or a
// last line without its end, fails the calling test.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << path.string() << ": last line has no CR LF";
      break;
    }
    std::string line = bytes.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << path.string() << ": stray CR or LF in line " << lines.size() + 1;
    }
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

// One value per line after the first skipLines lines (an output file's count
// line, say); a line that is not one number and nothing else fails the
// calling test.
inline std::vector<double> ReadValues(const std::filesystem::path& path,
                                      std::size_t skipLines = 0) {
  const std::vector<std::string> lines = ReadLines(path);
  std::vector<double> values;
  for (std::size_t i = skipLines; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    char* end = nullptr;
    values.push_back(std::strtod(line.c_str(), &end));
    if (end == line.c_str() || *end != '\0') {
      ADD_FAILURE() << path.string() << ": line " << i + 1 << " '" << line << "'";
    }
  }
  return values;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SUPPORT_VALUE_FILE_H
