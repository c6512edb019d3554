/*
 * Turns waitpid's status word into one number: WaitForChild reaps the child and passes the status
 * to ExitCodeOf, so SIGTERM gives 143.
 */
#include "support/ChildExit.h"

#include <sys/wait.h>

#include <cerrno>

namespace parlo::test {

int ExitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return ExitCodeOf(status);
}

}  // namespace parlo::test
