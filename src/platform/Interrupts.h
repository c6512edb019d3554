#pragma once
// Ctrl-C (SIGINT) and SIGTERM for a command-line run: instead of ending the process at once, the
// signal is recorded and `onSignal` runs, so that the run can wind down and clean up itself.
// Blocking reads are not restarted: a question or a password prompt on the terminal returns.

#include <atomic>

namespace parlo {

// `onSignal` runs inside the signal handler: it must be async-signal-safe (an atomic store).
void CatchInterrupts(void (*onSignal)());
// The number of the first signal caught; 0 while none has been.
int CaughtInterrupt();
// Raised once a signal has been caught: the stop flag of work that can be cancelled.
const std::atomic<bool>& InterruptedFlag();

}  // namespace parlo
