// Helpers shared by the design tests: a fresh working directory per test,
// the rounding a kernel file applies, and the comparison with golden files.
// Kernel files are read with support/value_file.h, independently of the
// reader under test.
#ifndef BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H
#define BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/value_file.h"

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

// Splits after every LF, each line keeping its end, so that a lost CR or a
// last line without its end is a difference in that line.
inline std::vector<std::string> LinesWithEnds(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < bytes.size();) {
    const std::size_t end = bytes.find('\n', from);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(from, next - from));
    from = next;
  }
  return lines;
}

// Whether the file at `path` holds exactly the bytes of tests/design/golden/
// `name`, the bytes the designer wrote when the file was made; if not, the
// first line that differs, by number, as expected and as written.
inline ::testing::AssertionResult SameBytesAsGolden(const std::string& path,
                                                    const std::string& name) {
  const fs::path golden = fs::path(BRINDLEVAR_SOURCE_DIR) / "tests/design/golden" / name;
  if (!fs::is_regular_file(golden)) {
    return ::testing::AssertionFailure() << "no golden file " << golden.string();
  }
  const std::string expectedBytes = ReadFile(golden);
  const std::string actualBytes = ReadFile(path);
  if (actualBytes == expectedBytes) return ::testing::AssertionSuccess();
  const std::vector<std::string> expected = LinesWithEnds(expectedBytes);
  const std::vector<std::string> actual = LinesWithEnds(actualBytes);
  std::size_t line = 0;
  while (line < expected.size() && line < actual.size() && expected[line] == actual[line]) ++line;
  auto shown = [line](const std::vector<std::string>& lines) {
    return line < lines.size() ? ::testing::PrintToString(lines[line]) : "<end of file>";
  };
  return ::testing::AssertionFailure()
         << path << " differs from golden/" << name << " first at line " << line + 1
         << "\n  expected: " << shown(expected) << "\n  actual:   " << shown(actual);
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_DESIGN_DESIGN_TEST_SUPPORT_H
