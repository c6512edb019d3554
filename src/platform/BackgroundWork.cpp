#include "platform/BackgroundWork.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace parlo {

bool RunInDetachedChild(std::initializer_list<int> keep, const std::function<void()>& work) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child != 0) return true;
    // No terminal, no inherited output (a caller reading ours until it closes must not wait for
    // the child), no signals from the terminal.
    setsid();
    signal(SIGHUP, SIG_IGN);
    const long maxFd = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (maxFd > 0 && maxFd < 65536 ? maxFd : 65536); ++fd)
        if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    try {
        work();
    } catch (...) {
        // Nothing is left to tell it to; the next start finishes what is left.
    }
    _exit(0);
}

void YieldToOthers() {
    constexpr int kWhoThread = 1, kClassIdle = 3, kClassShift = 13;
    syscall(SYS_ioprio_set, kWhoThread, 0, kClassIdle << kClassShift);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

}  // namespace parlo
