// What an interrupted run undoes before it ends: every part of the program
// that leaves something behind while it works (temporary files, a progress
// line on the terminal) registers an action here, and one signal handler
// runs them all.
#ifndef BRINDLEVAR_APP_INTERRUPT_CLEANUP_H
#define BRINDLEVAR_APP_INTERRUPT_CLEANUP_H

namespace brindlevar {

// Runs inside a signal handler: it may only call async-signal-safe functions
// and must neither allocate nor take locks.
using InterruptCleanupAction = void (*)();

// Adds action to the actions run when SIGINT, SIGTERM or SIGHUP ends the
// process; actions run in the order they were first registered. Registering
// the same action again does nothing. Lock-free, so callable at any time,
// from any thread. Returns false only when the fixed table (8 actions) is
// full.
bool RegisterInterruptCleanup(InterruptCleanupAction action);

// Installs the handler for SIGINT, SIGTERM and SIGHUP that runs the
// registered actions and then ends the process by the same signal with its
// default action. A signal the process inherited as ignored (nohup, a
// shell's trap '') stays ignored. SIGXFSZ is ignored from then on, so that
// writing past the file size limit fails with EFBIG and is reported like any
// other write error instead of killing the process silently.
void InstallCleanupSignalHandlers();

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_INTERRUPT_CLEANUP_H
