// The design chain writes into files created for it beforehand (staged
// temporaries) only while they are still those very files: a name swapped
// for a symbolic link or for another file in between stops the chain at
// that file, and whatever the new name leads to is left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;
using testing::ReadFile;
using testing::WriteFile;

namespace fs = std::filesystem;

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) ADD_FAILURE() << path << ": cannot stat";
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

enum class Swap { kNone, kSymbolicLink, kRenamedFile };

struct Case {
  const char* name;
  std::string KernelFileSet::*file;  // the name swapped
  Swap swap;
  DesignStatus status;
  int errorNumber;
};

class ChainIdentityTest : public DesignDirTest {
 protected:
  // Every file of the chain created empty in a fresh folder and recorded as
  // expected, as the run stages them.
  KernelFileSet StagedSet() {
    fs::remove_all("set");
    fs::create_directories("set/kernels");
    KernelFileSet files = KernelFilesIn("set", "set/TempFile.txt");
    for (std::string KernelFileSet::*member : kMembers) {
      const std::string& path = files.*member;
      WriteFile(path, "");
      files.expected.emplace_back(path, IdentityOf(path));
    }
    return files;
  }

  static constexpr std::string KernelFileSet::*kMembers[] = {
      &KernelFileSet::scratch,  &KernelFileSet::lowPass, &KernelFileSet::lowPass2,
      &KernelFileSet::highPass, &KernelFileSet::notch,   &KernelFileSet::bandPass};
};

TEST_F(ChainIdentityTest, ASwappedFileStopsTheChainAndItsTargetIsLeftAlone) {
  std::vector<Case> cases = {
      {"nothing swapped", &KernelFileSet::lowPass, Swap::kNone, DesignStatus::kOk, 0}};
  for (std::string KernelFileSet::*member : kMembers) {
    cases.push_back({"link", member, Swap::kSymbolicLink, DesignStatus::kOpenForWriting, ESTALE});
    cases.push_back({"file", member, Swap::kRenamedFile, DesignStatus::kOpenForWriting, ESTALE});
  }
  for (const Case& c : cases) {
    testing::TempDir outside;  // the victim and the file renamed in, away from the chain
    const std::string victim = outside.Write("victim.txt", "victim\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    KernelFileSet files = StagedSet();
    const std::string swapped = files.*c.file;
    SCOPED_TRACE(std::string(c.name) + " as " + fs::path(swapped).filename().string());
    if (c.swap == Swap::kSymbolicLink) {
      fs::remove(swapped);
      fs::create_symlink(victim, swapped);
    } else if (c.swap == Swap::kRenamedFile) {
      const std::string other = outside.Write("other.txt", "other\n");
      fs::rename(other, swapped);
    }

    KernelDesigner designer;
    designer.Parameters().length = 4;
    designer.Parameters().centerFrequency = 0.2;
    designer.Parameters().halfWidth = 0.1;
    const DesignResult result = designer.DesignAllKernels(files);

    EXPECT_EQ(result.status, c.status);
    if (c.swap == Swap::kNone) {
      for (std::string KernelFileSet::*member : kMembers) {
        EXPECT_EQ(testing::ReadValues(files.*member).size(), 5u) << files.*member;
      }
      continue;
    }
    EXPECT_EQ(result.path, swapped);
    EXPECT_EQ(result.errorNumber, c.errorNumber);
    EXPECT_EQ(ReadFile(victim), "victim\n");
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    if (c.swap == Swap::kRenamedFile) {
      EXPECT_EQ(ReadFile(swapped), "other\n");
    } else {
      EXPECT_TRUE(fs::is_symlink(swapped));
    }
  }
}

}  // namespace
}  // namespace brindlevar
