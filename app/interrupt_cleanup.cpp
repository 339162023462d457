#include "app/interrupt_cleanup.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <csignal>

namespace brindlevar {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A fixed table of atomics: the handler walks it without locks, and a slot
// once filled is never emptied, so the handler never sees a torn entry.
std::array<std::atomic<InterruptCleanupAction>, 8> actions{};
static_assert(std::atomic<InterruptCleanupAction>::is_always_lock_free);

extern "C" void RunCleanupAndReraise(int signalNumber) {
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

void InstallCleanupSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RunCleanupAndReraise;
  sigemptyset(&action.sa_mask);
  // One cleanup at a time: a second signal waits until the first has ended
  // the process.
  for (int signalNumber : kCleanupSignals) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = SA_RESETHAND;
  for (int signalNumber : kCleanupSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace brindlevar
