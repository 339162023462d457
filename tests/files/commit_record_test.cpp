// The names of the commit's own files: the cleanup acts only on names that
// carry the tool's mark in full, and a commit never gives up because
// somebody took the names it was about to use.
#include "commit_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "files/staged_files.h"
#include "support/temp_dir.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;

TEST(HiddenFileOwner, OnlyTheToolsOwnMarkedNamesHaveAnOwner) {
  struct Case {
    const char* name;
    std::optional<pid_t> owner;
  };
  const Case cases[] = {
      {".out.txt~brindlevar.tmp-4242-7", 4242},
      {".out.txt~brindlevar.old-4242-18446744073709551615", 4242},
      {".a~brindlevar.tmp-b~brindlevar.old-12-3", 12},
      // What a person names a backup, in the shape of the old hidden names.
      {".bashrc.old-2023-12", std::nullopt},
      {".thesis.old-31337-2", std::nullopt},
      {".x.tmp-2024-06", std::nullopt},
      // The mark, but not in full.
      {"out.txt~brindlevar.tmp-4242-7", std::nullopt},
      {".out.txt~brindlevar.tmp-4242-7x", std::nullopt},
      {".out.txt~brindlevar.tmp-4242-", std::nullopt},
      {".out.txt~brindlevar.tmp--7", std::nullopt},
      {".out.txt~brindlevar.tmp-0-7", std::nullopt},
      {".out.txt~brindlevar.tmp-4242-7-1", std::nullopt},
      {".out.txt~Brindlevar.tmp-4242-7", std::nullopt},
      {".out.txt~brindlevar.new-4242-7", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::HiddenFileOwner(c.name), c.owner) << c.name;
  }
}

TEST(HiddenNameBeside, CarriesTheMarkAndThisProcess) {
  for (const char* mark : {detail::kTemporaryMark, detail::kBackupMark}) {
    const std::string name = detail::HiddenNameBeside("folder/out.txt", mark);
    ASSERT_EQ(name.rfind("folder/.out.txt" + std::string(mark), 0), 0u) << name;
    EXPECT_EQ(detail::HiddenFileOwner(name.substr(7)), getpid()) << name;
    EXPECT_NE(name, detail::HiddenNameBeside("folder/out.txt", mark));
  }
}

// Names planted where the commit will look for its record's name (links to
// anywhere, a folder, another's file) are skipped and left as they are.
TEST(CommitRecordNames, NamesTakenInAdvanceAreSkippedAndLeftAlone) {
  TempDir dir;
  const std::string target = dir.Write("target.txt", "kept");
  // Names are counted up by one from wherever this process started: the next
  // few are exactly the ones a commit made now would use.
  const std::string seen = detail::NewRecordName();
  const std::size_t dash = seen.rfind('-');
  const unsigned long long next = std::stoull(seen.substr(dash + 1)) + 1;
  std::vector<fs::path> planted;
  for (unsigned long long n = next; n < next + 6; ++n) {
    planted.push_back(dir.path() / (seen.substr(0, dash + 1) + std::to_string(n)));
  }
  fs::create_symlink(target, planted[0]);
  fs::create_symlink(dir.path() / "nowhere", planted[1]);
  fs::create_directory(planted[2]);
  WriteFile(planted[3], "somebody's");

  StagedFiles staged;
  const std::string temp = staged.Stage(dir.File("out.txt"));
  ASSERT_FALSE(temp.empty());
  WriteFile(temp, "new\r\n");
  std::string failedPath;
  ASSERT_TRUE(staged.CommitAll(failedPath)) << failedPath << ": " << std::strerror(errno);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "new\r\n");
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(ReadFile(planted[3]), "somebody's");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted[i]))) << planted[i];
  }
  for (std::size_t i = 4; i < planted.size(); ++i) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted[i]))) << "record left: " << planted[i];
  }
}

}  // namespace
}  // namespace brindlevar::testing
