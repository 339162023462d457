// The commit under signals and crashes, with the built tool: a signal before
// the first rename ends the run with every file old, one after it lets the
// commit finish and the run succeed; a run killed (SIGKILL) anywhere in its
// commit is finished or undone by the next run that writes into one of its
// folders, which leaves nothing hidden behind; and output names as long as
// the file system allows can be written. The test build's tool stops itself
// at a chosen point of its commit (BRINDLEVAR_TEST_COMMIT_STOP), which is
// how a signal or SIGKILL lands exactly there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/folder_lock.h"
#include "support/run_tool.h"

namespace brindlevar::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The batch run replaces 11 files: 5 kernels, the scratch file, 5 outputs.
// Its commit points: 0 before the check for a held signal, k = 1..11 before
// the k-th file is replaced, 12 after the last rename, 13 before the
// records go.
constexpr int kBatchFiles = 11;

bool IsStopped(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// The tool, started to stop itself at commit point `point`; Stopped() waits
// until it has (false if it ended first).
class StoppingRun {
 public:
  StoppingRun(const fs::path& work, const std::vector<std::string>& args, int point,
              const fs::path& mark)
      : mark_(mark),
        process_(work, args,
                 ChildSetup()
                     .WithEnvironment("BRINDLEVAR_TEST_COMMIT_STOP", std::to_string(point))
                     .WithEnvironment("BRINDLEVAR_TEST_COMMIT_STOP_MARK", mark.string())) {}

  bool Stopped() {
    const Clock::time_point deadline = Clock::now() + HangDeadline();
    while (process_.Running() && Clock::now() < deadline) {
      const std::string pid = ReadFile(mark_);
      if (!pid.empty() && IsStopped(std::stoi(pid))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  ToolProcess& process() { return process_; }

 private:
  fs::path mark_;
  ToolProcess process_;
};

class CommitCrashTest : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    WriteValidInputs();
    // The bytes an uninterrupted run writes, from a copy of the inputs.
    TempDir reference;
    fs::create_directories(reference.path() / "C:/Brindlevar/kernels");
    fs::create_directories(reference.path() / "C:/Brindlevar/outputs");
    fs::copy(dataRoot() / "inputs", reference.path() / "C:/Brindlevar/inputs");
    ASSERT_EQ(RunTool(reference.path(), {}).exitStatus, 0);
    newResults_ = Results(reference.path());
    WriteOldResults();
    oldResults_ = Results(work());
  }

  std::map<std::string, std::string> Results(const fs::path& root) const {
    std::map<std::string, std::string> files;
    for (const std::string& name : kKernelNames) {
      files["kernels/" + name] = ReadFile(root / "C:/Brindlevar/kernels" / (name + ".txt"));
      files["outputs/" + name] = ReadFile(root / "C:/Brindlevar/outputs" / (name + "Out.txt"));
    }
    files["TempFile"] = ReadFile(root / "TempFile.txt");
    return files;
  }
  std::vector<std::string> HiddenNames() const {
    std::vector<std::string> hidden;
    for (const fs::path& folder : {work(), dataRoot() / "kernels", dataRoot() / "outputs"}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name[0] == '.') hidden.push_back(folder.filename().string() + "/" + name);
      }
    }
    return hidden;
  }
  // A run killed outright leaves its lock files; the next run that locks
  // one of those folders takes the file and removes it.
  std::vector<std::string> HiddenNamesButLocks() const {
    std::vector<std::string> names = HiddenNames();
    std::erase_if(names, [](const std::string& name) {
      return name.ends_with(std::string("/") + kFolderLockName);
    });
    return names;
  }
  // "old", "new", or "mixed".
  std::string Outcome() const {
    const auto now = Results(work());
    return now == oldResults_ ? "old" : now == newResults_ ? "new" : "mixed";
  }
  fs::path Mark() const { return work() / "stopped.pid"; }
  // The tool run with `args`, stopped at `point` of its commit, sent
  // `signalNumber` there and let go on: how it ended.
  ProcessResult SignalledAt(const std::vector<std::string>& args, int point, int signalNumber) {
    StoppingRun run(work(), args, point, Mark());
    EXPECT_TRUE(run.Stopped());
    run.process().Signal(signalNumber);
    run.process().Signal(SIGCONT);
    ProcessResult result = run.process().Wait();
    fs::remove(Mark());
    return result;
  }

  std::map<std::string, std::string> oldResults_;
  std::map<std::string, std::string> newResults_;
};

// ---------------------------------------------------------------------------
// A signal during the commit.

TEST_F(CommitCrashTest, ASignalEndsTheRunOnlyIfNoFileWasReplacedYet) {
  struct Case {
    int point;
    int signalNumber;
    int status;
    const char* outcome;
  };
  const std::vector<Case> cases = {
      {0, SIGTERM, 128 + SIGTERM, "old"},  // before the check: stopped, nothing replaced
      {0, SIGHUP, 128 + SIGHUP, "old"},
      {0, SIGINT, 128 + SIGINT, "old"},
      {1, SIGTERM, 0, "new"},  // past the check, before the first rename
      {2, SIGHUP, 0, "new"},   // after the first rename
      {kBatchFiles, SIGINT, 0, "new"},
      {kBatchFiles + 1, SIGTERM, 0, "new"},  // after the last rename
      {kBatchFiles + 2, SIGHUP, 0, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + std::to_string(c.point) + ", " + strsignal(c.signalNumber));
    WriteOldResults();
    const ProcessResult result = SignalledAt({}, c.point, c.signalNumber);
    EXPECT_EQ(result.tool.exitStatus, c.status) << result.tool.err;
    EXPECT_EQ(result.tool.err, "");
    EXPECT_EQ(Outcome(), c.outcome);
    EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
  }
}

TEST_F(CommitCrashTest, ASignalEndsFilterOnlyIfItsOutputWasNotReplacedYet) {
  WriteFile(work() / "k.txt", "0.5\n0.5\n");
  WriteFile(work() / "in.txt", "2\n1\n2\n3\n");
  const std::vector<std::string> args = {"filter", "--kernel", "k.txt",  "-i",
                                         "in.txt", "-o",       "out.txt"};
  // Points of a one-file commit: 0 before the check, 1 before the rename,
  // 2 after it, 3 before the record goes.
  struct Case {
    int point;
    int signalNumber;
    int status;
    const char* content;
  };
  const std::vector<Case> cases = {
      {0, SIGTERM, 128 + SIGTERM, "old\r\n"},
      {0, SIGINT, 128 + SIGINT, "old\r\n"},
      {0, SIGHUP, 128 + SIGHUP, "old\r\n"},
      {1, SIGTERM, 0, "2\r\n0.5\r\n1.5\r\n2.5\r\n1.5\r\n"},
      {2, SIGINT, 0, "2\r\n0.5\r\n1.5\r\n2.5\r\n1.5\r\n"},
      {3, SIGHUP, 0, "2\r\n0.5\r\n1.5\r\n2.5\r\n1.5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + std::to_string(c.point) + ", " + strsignal(c.signalNumber));
    WriteFile(work() / "out.txt", "old\r\n");
    const ProcessResult result = SignalledAt(args, c.point, c.signalNumber);
    EXPECT_EQ(result.tool.exitStatus, c.status) << result.tool.err;
    EXPECT_EQ(ReadFile(work() / "out.txt"), c.content);
    EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// A run killed in its commit, repaired by the next one.

// Runs that write into the data folder and so repair it first, without
// replacing the run's own files: `design` into outputs/, and a batch run
// that stops at its missing parameter file once it holds its folders.
enum class Repairer { kDesignIntoOutputs, kFailingBatchRun };

void RunRepairer(const fs::path& work, const fs::path& dataRoot, Repairer repairer) {
  if (repairer == Repairer::kDesignIntoOutputs) {
    const fs::path extra = dataRoot / "outputs/extra.txt";
    const ToolResult r = RunTool(
        work, {"design", "lowpass", "--length", "4", "--cutoff", "0.1", "-o", extra.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    fs::remove(extra);
    return;
  }
  const fs::path parameters = dataRoot / "inputs/Kernel.ker";
  const std::string saved = ReadFile(parameters);
  fs::remove(parameters);
  const ToolResult r = RunTool(work, {});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  WriteFile(parameters, saved);
}

TEST_F(CommitCrashTest, ARunKilledAtAnyRenameIsFinishedOrUndoneByTheNext) {
  for (int point = 0; point <= kBatchFiles + 2; ++point) {
    // Each kind of repairer on every other point, both on each side of the
    // first rename.
    const Repairer repairer =
        point % 2 == 0 ? Repairer::kDesignIntoOutputs : Repairer::kFailingBatchRun;
    SCOPED_TRACE(
        "killed at point " + std::to_string(point) +
        (repairer == Repairer::kDesignIntoOutputs ? ", design repairs" : ", a batch run repairs"));
    WriteOldResults();
    StoppingRun run(work(), {}, point, Mark());
    ASSERT_TRUE(run.Stopped());
    run.process().Signal(SIGKILL);
    EXPECT_EQ(run.process().Wait().tool.exitStatus, 128 + SIGKILL);
    fs::remove(Mark());
    // What the killed run left: at least its records.
    EXPECT_NE(HiddenNames(), std::vector<std::string>{});
    RunRepairer(work(), dataRoot(), repairer);
    // Nothing renamed before point 2: undone; anything renamed: finished.
    EXPECT_EQ(Outcome(), point < 2 ? "old" : "new");
    EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
  }
}

// A record says which names to rename and remove, so one that somebody else
// could have written or changed is never acted on: left as it is, with the
// files it names, until it is this user's own again.
TEST_F(CommitCrashTest, ARecordOthersCouldHaveWrittenIsNotActedOn) {
  WriteOldResults();
  StoppingRun run(work(), {}, 5, Mark());
  ASSERT_TRUE(run.Stopped());
  run.process().Signal(SIGKILL);
  run.process().Wait();
  fs::remove(Mark());
  std::vector<fs::path> records;
  for (const fs::path& folder : {work(), dataRoot() / "kernels", dataRoot() / "outputs"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(".brindlevar-commit-", 0) == 0) {
        records.push_back(entry.path());
      }
    }
  }
  ASSERT_FALSE(records.empty());
  for (const fs::path& record : records) {
    fs::permissions(record, fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
  }
  // The killed run's lock files are the next run's to take and remove; the
  // rest stays.
  const std::vector<std::string> left = HiddenNamesButLocks();
  RunRepairer(work(), dataRoot(), Repairer::kDesignIntoOutputs);
  EXPECT_EQ(Outcome(), "mixed") << "renames of a record anyone could write were carried out";
  EXPECT_EQ(HiddenNamesButLocks(), left);
  for (const fs::path& record : records)
    fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
  RunRepairer(work(), dataRoot(), Repairer::kDesignIntoOutputs);
  EXPECT_EQ(Outcome(), "new");
  EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
}

TEST_F(CommitCrashTest, FiftyKillsAtRandomMomentsLeaveAllOldOrAllNew) {
  // Each kill comes a random number of microseconds after the run resumes
  // from a random point of its commit (or from before it, point 0): where
  // it lands depends on the machine, the outcome must not.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> points(0, kBatchFiles + 2);
  std::uniform_int_distribution<int> delays(0, 400);
  std::map<std::string, int> counts;
  for (int trial = 0; trial < 50; ++trial) {
    const int point = points(random);
    const int delay = delays(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": point " + std::to_string(point) + " + " +
                 std::to_string(delay) + " us");
    WriteOldResults();
    StoppingRun run(work(), {}, point, Mark());
    ASSERT_TRUE(run.Stopped());
    run.process().Signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    run.process().Signal(SIGKILL);
    const int status = run.process().Wait().tool.exitStatus;
    fs::remove(Mark());
    RunRepairer(work(), dataRoot(),
                trial % 2 == 0 ? Repairer::kDesignIntoOutputs : Repairer::kFailingBatchRun);
    const std::string outcome = Outcome();
    EXPECT_NE(outcome, "mixed");
    // A design into outputs/ locks no other folder once no record is left.
    EXPECT_EQ(trial % 2 == 0 ? HiddenNamesButLocks() : HiddenNames(), std::vector<std::string>{});
    ++counts[(status == 0 ? "finished before the kill, " : "killed, ") + outcome];
  }
  std::string summary;
  for (const auto& [outcome, count] : counts) {
    summary += (summary.empty() ? "" : "; ") + outcome + ": " + std::to_string(count);
    RecordProperty(outcome, count);
  }
  std::cout << "50 kills: " << summary << "\n";
}

// The cleanup removes the tool's own temporaries of dead processes: regular
// files whose names carry its mark in full and that the running user owns.
// A user's file in the old hidden names' shape, another user's file (root
// included), a link, a folder, and whatever a live process holds all stay.
TEST_F(CommitCrashTest, OnlyTheToolsOwnTemporariesOfDeadProcessesGo) {
  const std::string dead = std::to_string(DeadProcessId());
  const std::string live = std::to_string(getpid());
  const fs::path outputs = dataRoot() / "outputs";
  const bool root = geteuid() == 0;
  enum class Kind { kFile, kLink, kFolder };
  struct Case {
    std::string name;
    Kind kind;
    bool otherUser;  // owned by nobody while root runs the tool
    bool goes;
  };
  std::vector<Case> cases = {
      {".LowPassOut.txt~brindlevar.tmp-" + dead + "-3", Kind::kFile, false, true},
      // A backup no record names is the one copy of a file that could not
      // be put back.
      {".NotchOut.txt~brindlevar.old-" + dead + "-12", Kind::kFile, false, false},
      {".bashrc.old-2023-12", Kind::kFile, false, false},
      {".settings.old-2024-06", Kind::kFile, false, false},
      {".LowPassOut.txt.tmp-" + dead + "-3", Kind::kFile, false, false},
      {".LowPassOut.txt~brindlevar.tmp-" + live + "-3", Kind::kFile, false, false},
      {".brindlevar-commit-" + live + "-0", Kind::kFile, false, false},
      {".notes~brindlevar.tmp-x-1", Kind::kFile, false, false},
      {".notes~brindlevar.tmp-" + dead + "-1x", Kind::kFile, false, false},
      {"kept~brindlevar.tmp-" + dead + "-1", Kind::kFile, false, false},
      {".link~brindlevar.tmp-" + dead + "-1", Kind::kLink, false, false},
      {".folder~brindlevar.old-" + dead + "-1", Kind::kFolder, false, false},
  };
  if (root) cases.push_back({".thesis~brindlevar.old-" + dead + "-2", Kind::kFile, true, false});
  const std::string target = (work() / "target.txt").string();
  WriteFile(target, "kept\r\n");
  for (const Case& c : cases) {
    const fs::path path = outputs / c.name;
    if (c.kind == Kind::kLink) fs::create_symlink(target, path);
    if (c.kind == Kind::kFolder) fs::create_directory(path);
    if (c.kind == Kind::kFile) WriteFile(path, "left\r\n");
    if (c.otherUser) {
      ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
    }
  }
  // A private design folder of a dead process, and one of a live one.
  TempDir tmp;
  const fs::path deadFolder = tmp.path() / ("brindlevar~design-" + dead + "-a1B2c3");
  const fs::path liveFolder = tmp.path() / ("brindlevar~design-" + live + "-a1B2c3");
  // A folder of the user's own in the shape of the tool's older names.
  const fs::path usersFolder = tmp.path() / ("brindlevar-" + dead + "-a1B2c3");
  WriteFile(deadFolder / "LowPass.txt", "left\r\n");
  WriteFile(liveFolder / "LowPass.txt", "in use\r\n");
  WriteFile(usersFolder / "LowPass.txt", "mine\r\n");

  ChildSetup setup;
  setup.WithEnvironment("TMPDIR", tmp.path().string());
  const ToolResult r = RunTool(work(),
                               {"design", "lowpass", "--length", "4", "--cutoff", "0.1", "-o",
                                (outputs / "extra.txt").string()},
                               setup);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const Case& c : cases) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(outputs / c.name)), c.goes) << c.name;
  }
  EXPECT_EQ(ReadFile(target), "kept\r\n");
  EXPECT_FALSE(fs::exists(deadFolder));
  EXPECT_TRUE(fs::exists(liveFolder / "LowPass.txt"));
  std::vector<std::string> inTmp;
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    inTmp.push_back(entry.path().filename());
  }
  std::sort(inTmp.begin(), inTmp.end());
  EXPECT_EQ(inTmp, (std::vector<std::string>{usersFolder.filename().string(),
                                             liveFolder.filename().string()}))
      << "the design's own folder stays behind, or the user's went";
  EXPECT_EQ(ReadFile(usersFolder / "LowPass.txt"), "mine\r\n");

  // The batch run cleans the same way in every folder it writes into.
  for (const fs::path& folder : {work(), outputs}) {
    WriteFile(folder / ".settings.old-2024-06", "precious\r\n");
  }
  ASSERT_EQ(RunTool(work(), {}).exitStatus, 0);
  for (const fs::path& folder : {work(), outputs}) {
    EXPECT_EQ(ReadFile(folder / ".settings.old-2024-06"), "precious\r\n") << folder;
  }
}

// ---------------------------------------------------------------------------
// Long output names.

TEST_F(CommitCrashTest, OutputNamesUpToTheLongestTheFileSystemTakesAreWritten) {
  WriteFile(work() / "k.txt", "0.5\n0.5\n");
  WriteFile(work() / "in.txt", "2\n1\n2\n3\n");
  const long nameMax = pathconf(work().c_str(), _PC_NAME_MAX);
  for (const std::size_t length : {std::size_t{244}, std::size_t{255}}) {
    if (nameMax > 0 && length > static_cast<std::size_t>(nameMax)) continue;
    const std::string name = std::string(length - 4, 'n') + ".txt";
    const std::vector<std::vector<std::string>> commands = {
        {"filter", "--kernel", "k.txt", "-i", "in.txt", "-o", name},
        {"design", "lowpass", "--length", "4", "--cutoff", "0.1", "-o", name},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " -o, a name of " + std::to_string(length) + " bytes");
      // Twice: once new, once replacing (which keeps the old file aside
      // under a hidden name as long).
      for (int i = 0; i < 2; ++i) {
        const ToolResult r = RunTool(work(), args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_FALSE(ReadFile(work() / name).empty());
      }
      EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
      fs::remove(work() / name);
    }
  }
}

}  // namespace
}  // namespace brindlevar::testing
