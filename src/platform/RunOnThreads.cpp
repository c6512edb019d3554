#include "platform/RunOnThreads.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parlo {

unsigned RunOnThreads(unsigned count, const std::function<void()>& work) {
    std::mutex m;
    std::exception_ptr first;
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            std::lock_guard l(m);
            if (!first) first = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    if (count > 1) {
        try {
            pool.reserve(count - 1);
            for (unsigned i = 1; i < count; ++i) pool.emplace_back(guarded);
        } catch (const std::exception&) {
            // EAGAIN (or no memory for one more): the threads started so far and this one do it.
        }
    }
    guarded();
    for (std::thread& t : pool) t.join();
    if (first) std::rethrow_exception(first);
    return static_cast<unsigned>(pool.size()) + 1;
}

}  // namespace parlo
