#include "app/staged_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/progress_line.h"

namespace brindlevar {
namespace {

// The signal handler may only call async-signal-safe functions, so the names
// of live temporaries are kept in fixed storage it can walk without locks.
constexpr std::size_t kMaxSlots = 32;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kMaxPath = 4096;

struct Slot {
  std::atomic<bool> live{false};
  char path[kMaxPath];
};
std::array<Slot, kMaxSlots> slots;
std::mutex slotsMutex;

std::size_t ClaimSlot(const std::string& path) {
  if (path.size() >= kMaxPath) return kMaxSlots;
  std::lock_guard lock(slotsMutex);
  for (std::size_t i = 0; i < kMaxSlots; ++i) {
    if (!slots[i].live.load()) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].live.store(true);
      return i;
    }
  }
  return kMaxSlots;
}

void ReleaseSlot(std::size_t slot) {
  if (slot < kMaxSlots) slots[slot].live.store(false);
}

extern "C" void RemoveTemporariesAndReraise(int signalNumber) {
  for (auto& slot : slots) {
    if (slot.live.load()) unlink(slot.path);
  }
  EraseProgressLineFromSignalHandler();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

StagedFiles::~StagedFiles() { DiscardAll(); }

std::string StagedFiles::Stage(const std::string& finalPath) {
  const std::size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // A hidden name with the process id and a counter: unique among the
  // temporaries of this run and of any other run in the same folder.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath = folder + "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
    const std::size_t slot = ClaimSlot(tempPath);
    if (slot == kMaxSlots) {
      errno = ENAMETOOLONG;
      return {};
    }
    // O_EXCL: never follow or reuse a file someone else put there.
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      ReleaseSlot(slot);
      if (error == EEXIST) continue;
      errno = error;
      return {};
    }
    close(fd);
    entries_.push_back({finalPath, tempPath, slot});
    return tempPath;
  }
  errno = EEXIST;
  return {};
}

bool StagedFiles::CommitAll(std::string& failedPath) {
  // An interrupt in the middle of the renames would leave some files new and
  // some old; hold the signals until every file has its final name.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signalNumber : kCleanupSignals) sigaddset(&blocked, signalNumber);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  bool committed = true;
  while (!entries_.empty()) {
    Entry& entry = entries_.front();
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (stat(entry.finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      chmod(entry.tempPath.c_str(), existing.st_mode & 07777);
    }
    if (std::rename(entry.tempPath.c_str(), entry.finalPath.c_str()) != 0) {
      const int error = errno;
      failedPath = entry.finalPath;
      DiscardAll();
      errno = error;
      committed = false;
      break;
    }
    ReleaseSlot(entry.slot);
    entries_.erase(entries_.begin());
  }
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return committed;
}

void StagedFiles::DiscardAll() {
  for (const Entry& entry : entries_) {
    unlink(entry.tempPath.c_str());
    ReleaseSlot(entry.slot);
  }
  entries_.clear();
}

void InstallCleanupSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndReraise;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCleanupSignals) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = SA_RESETHAND;
  for (int signalNumber : kCleanupSignals) {
    // A signal the caller ignores (nohup, a shell's trap '') stays ignored.
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace brindlevar
