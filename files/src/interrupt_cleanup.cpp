#include "files/interrupt_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace brindlevar {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kCleanupSignals) sigaddset(&set, signalNumber);
  return set;
}

// A fixed table of atomics: the handler walks it without locks, and a slot
// once filled is never emptied, so the handler never sees a torn entry.
std::array<std::atomic<InterruptCleanupAction>, 8> actions{};
static_assert(std::atomic<InterruptCleanupAction>::is_always_lock_free);

// The paths to remove. A slot is filled under the mutex and only then marked
// live; the handler reads live slots only.
constexpr std::size_t kMaxRemovals = 48;
constexpr std::size_t kMaxPath = 4096;
struct Removal {
  std::atomic<bool> live{false};
  RemovalKind kind = RemovalKind::kFile;
  char path[kMaxPath];
};
std::array<Removal, kMaxRemovals> removals;
std::mutex removalsMutex;

// Async-signal-safe: unlink and rmdir only.
void RemoveAll() {
  for (const RemovalKind kind : {RemovalKind::kFile, RemovalKind::kFolder}) {
    for (Removal& removal : removals) {
      if (!removal.live.load() || removal.kind != kind) continue;
      if (kind == RemovalKind::kFile) {
        unlink(removal.path);
      } else {
        rmdir(removal.path);
      }
    }
  }
}

extern "C" void RunCleanupAndReraise(int signalNumber) {
  RemoveAll();
  for (auto& slot : actions) {
    const InterruptCleanupAction action = slot.load();
    if (action == nullptr) break;
    action();
  }
  // SA_RESETHAND has restored the default action; the re-raised signal stays
  // pending until the handler returns and then ends the process.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

bool RegisterInterruptCleanup(InterruptCleanupAction action) {
  if (action == nullptr) return false;
  for (auto& slot : actions) {
    InterruptCleanupAction expected = nullptr;
    if (slot.compare_exchange_strong(expected, action) || expected == action) return true;
  }
  return false;
}

std::size_t AddRemovalOnInterrupt(const std::string& path, RemovalKind kind) {
  if (path.size() >= kMaxPath) {
    errno = ENAMETOOLONG;
    return kNoRemovalSlot;
  }
  std::lock_guard lock(removalsMutex);
  for (std::size_t i = 0; i < kMaxRemovals; ++i) {
    Removal& removal = removals[i];
    if (removal.live.load()) continue;
    removal.kind = kind;
    std::memcpy(removal.path, path.c_str(), path.size() + 1);
    removal.live.store(true);
    return i;
  }
  errno = ENOSPC;
  return kNoRemovalSlot;
}

void DropRemovalOnInterrupt(std::size_t slot) {
  if (slot < kMaxRemovals) removals[slot].live.store(false);
}

void InstallCleanupSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RunCleanupAndReraise;
  // One cleanup at a time: a second signal waits until the first has ended
  // the process.
  action.sa_mask = CleanupSignalSet();
  // SA_RESETHAND is an unsigned constant for an int field.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

CleanupSignalsHeld::CleanupSignalsHeld() {
  const sigset_t held = CleanupSignalSet();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

namespace {

// The cleanup signals a hold holds back: those the caller had not blocked.
sigset_t HeldBy(const sigset_t& previous) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signalNumber : kCleanupSignals) {
    if (sigismember(&previous, signalNumber) != 1) sigaddset(&held, signalNumber);
  }
  return held;
}

}  // namespace

bool CleanupSignalsHeld::Pending() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  const sigset_t held = HeldBy(previous_);
  for (const int signalNumber : kCleanupSignals) {
    if (sigismember(&held, signalNumber) == 1 && sigismember(&pending, signalNumber) == 1) {
      return true;
    }
  }
  return false;
}

void CleanupSignalsHeld::DiscardPending() {
  const int error = errno;
  const sigset_t held = HeldBy(previous_);
  const timespec now{};
  // Each call takes one pending signal; none left ends the loop (EAGAIN).
  while (Pending() && sigtimedwait(&held, nullptr, &now) > 0) {
  }
  errno = error;
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  errno = error;
}

}  // namespace brindlevar
