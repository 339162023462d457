// Runs the built brindlevar binary in a folder and captures what it did.
#ifndef BRINDLEVAR_TESTS_APP_RUN_TOOL_H
#define BRINDLEVAR_TESTS_APP_RUN_TOOL_H

#include <filesystem>
#include <string>
#include <vector>

namespace brindlevar::testing {

struct ToolResult {
  int exitStatus = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

ToolResult RunTool(const std::filesystem::path& workingDir, const std::vector<std::string>& args);

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
// Lines ended by CR LF; fails the calling test through the return value (-1)
// if a line end is not CR LF.
long CountCrLfLines(const std::string& content);
// Every entry of a folder, recursively, with its content: to show that a
// failed run changed nothing.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::filesystem::path& folder);

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_APP_RUN_TOOL_H
