#pragma once
// Spreading one piece of work over threads without ever failing for want of them: a process at
// its limit of threads (ulimit -u, a container's pids limit) works with the threads it gets.
#include <functional>

namespace parlo {

// Runs `work` on the calling thread and on up to `count` - 1 threads more, as many as can be
// started, and returns when all of them have ended. `work` shares out what there is to do (a
// WorkOrder, a counter), so that any number of runners finishes it. An exception `work` throws
// on another thread is thrown again here, once all have ended, as if it had been thrown on this
// one; none ends the process. Returns how many threads ran it (at least 1).
unsigned RunOnThreads(unsigned count, const std::function<void()>& work);

}  // namespace parlo
