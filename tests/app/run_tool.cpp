/*
 * Starts the tool as a child process and hands back its exit status and both output streams, with
 * helpers to set up files and check what a run left. The output goes to files in a TempDir of its
 * own, so the parent can simply wait and read them afterwards, however much was written.
 */
#include "tests/app/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brindlevar::testing {

namespace fs = std::filesystem;

ToolResult RunTool(const fs::path& workingDir, const std::vector<std::string>& args) {
  TempDir capture;
  const fs::path outPath = capture.path() / "stdout";
  const fs::path errPath = capture.path() / "stderr";
  std::vector<std::string> argvStrings{BRINDLEVAR_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  // These pointers point into argvStrings, which must not change until execv has used them; execv
  // needs the closing null.
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // Status 127 means that the setup or execv failed. _exit leaves the stdio buffers copied from
    // the test process unflushed.
    if (out < 0 || err < 0 || in < 0 || chdir(workingDir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolResult result;
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by SIGKILL (9) gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("brindlevar-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A process with the same id may have left a folder of this name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder, which would block the removal. The
  // error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// "a\r\nb\r\n" gives 2 and empty content 0; "a\nb\r\n" and "a\r\nb" both give -1.
long CountCrLfLines(const std::string& content) {
  long lines = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') {
      if (i == 0 || content[i - 1] != '\r') return -1;
      ++lines;
    }
  }
  if (!content.empty() && content.back() != '\n') return -1;
  return lines;
}

std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries.emplace_back(name, entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>");
  }
  // Directory iteration has no fixed order; sorted, two snapshots can be compared directly.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace brindlevar::testing
