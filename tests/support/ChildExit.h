#pragma once
// How a child process of a test ended, as a shell would tell it.
#include <sys/types.h>

namespace parlo::test {

// The exit code, or 128 + the signal's number when a signal ended it; -1 otherwise.
int ExitCodeOf(int waitStatus);
// Waits for `pid` (EINTR retried) and returns ExitCodeOf its status; -1 when it cannot be waited for.
int WaitForChild(pid_t pid);

}  // namespace parlo::test
