// What an interrupted run undoes before it ends: the files and folders it
// was making (temporaries, a private work folder) and anything else it left
// behind while it worked (a progress line on the terminal). One signal
// handler does it all, for SIGINT, SIGTERM and SIGHUP.
#ifndef BRINDLEVAR_FILES_INTERRUPT_CLEANUP_H
#define BRINDLEVAR_FILES_INTERRUPT_CLEANUP_H

#include <signal.h>

#include <cstddef>
#include <string>

namespace brindlevar {

// Runs inside a signal handler: it may only call async-signal-safe functions
// and must neither allocate nor take locks.
using InterruptCleanupAction = void (*)();

// Adds action to the actions run when SIGINT, SIGTERM or SIGHUP ends the
// process; actions run in the order they were first registered, after the
// removals below. Registering the same action again does nothing.
// Lock-free, so callable at any time, from any thread. Returns false only
// when the fixed table (8 actions) is full.
bool RegisterInterruptCleanup(InterruptCleanupAction action);

// Paths the handler removes: every file (unlink), then every folder (rmdir,
// so a folder goes once its files have). Kept in fixed storage, since the
// handler may not allocate. Thread-safe.
enum class RemovalKind { kFile, kFolder };
inline constexpr std::size_t kNoRemovalSlot = static_cast<std::size_t>(-1);
// Returns the slot that holds path, or kNoRemovalSlot (errno ENAMETOOLONG
// for a path too long to keep, ENOSPC when the table is full).
std::size_t AddRemovalOnInterrupt(const std::string& path, RemovalKind kind);
// The path of `slot` is no longer the handler's to remove; kNoRemovalSlot
// is ignored.
void DropRemovalOnInterrupt(std::size_t slot);

// Installs the handler for SIGINT, SIGTERM and SIGHUP that does the cleanup
// and then ends the process by the same signal with its default action. A
// signal the process inherited as ignored (nohup, a shell's trap '') stays
// ignored. SIGXFSZ is ignored from then on, so that writing past the file
// size limit fails with EFBIG and is reported like any other write error
// instead of killing the process silently.
void InstallCleanupSignalHandlers();

// Holds SIGINT, SIGTERM and SIGHUP in the calling thread while it lives, for
// work that must not be cut in half; a signal that arrives meanwhile is
// delivered once it ends, unless DiscardPending drops it.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

  // True if one of the signals this hold holds back has arrived (one that
  // was already blocked before the hold is not its to report).
  bool Pending() const;
  // Drops every signal Pending reports: for work that, once it is done,
  // must not end as if it had been cut short.
  void DiscardPending();

 private:
  sigset_t previous_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_FILES_INTERRUPT_CLEANUP_H
