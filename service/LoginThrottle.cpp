/*
 * Counts failed and unfinished login attempts per id and per address and turns the counts into a
 * waiting time. Begin() raises the pending counts and returns the longer of the two delays; the
 * waiting itself is left to the caller. End() must follow each Begin() with the same id and
 * address, or the attempt stays pending and keeps adding to the delay. One mutex covers both
 * tables.
 */
#include "service/LoginThrottle.h"

#include <algorithm>

namespace parlo::service {

namespace {
// The tables are bounded: past this many keys, those without a waiting attempt and unused for
// longest go first.
constexpr size_t kMaxKeys = 50000;
}  // namespace

LoginThrottle::Entry& LoginThrottle::At(std::map<std::string, Entry>& table, const std::string& key,
                                        std::chrono::steady_clock::time_point now) {
    // Expired keys are swept only when the table is full. If that frees nothing, the key idle for
    // longest goes; a table full of pending keys may grow past the bound.
    if (table.size() >= kMaxKeys) {
        for (auto it = table.begin(); it != table.end();)
            it =
                it->second.pending == 0 && now - it->second.last > rules_.forgetAfter ? table.erase(it) : std::next(it);
        if (table.size() >= kMaxKeys) {
            auto idle = std::min_element(table.begin(), table.end(), [now](const auto& a, const auto& b) {
                return (a.second.pending == 0 ? a.second.last : now) < (b.second.pending == 0 ? b.second.last : now);
            });
            if (idle != table.end() && idle->second.pending == 0) table.erase(idle);
        }
    }
    Entry& e = table[key];
    // A new entry still has the zero time, so it is not taken for an expired one.
    if (e.pending == 0 && e.last != std::chrono::steady_clock::time_point{} && now - e.last > rules_.forgetAfter)
        e.failures = 0;
    return e;
}

std::chrono::milliseconds LoginThrottle::DelayFor(int count, int free) const {
    if (count < free) return std::chrono::milliseconds(0);
    // With 3 free failures and 250 ms, count 3 waits 250 ms, 4 waits 500 ms, and 10 would wait
    // 32000 ms but is cut to 30000. The cap of 20 keeps the shift in range.
    const int doublings = std::min(count - free, 20);
    return std::min(rules_.maxDelay, std::chrono::milliseconds(rules_.firstDelay.count() << doublings));
}

std::chrono::milliseconds LoginThrottle::Begin(const std::string& id, const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    Entry& byId = At(ids_, id, now);
    Entry& byAddress = At(addresses_, address, now);
    // The delay is taken before this attempt is counted, so an attempt never delays itself.
    const auto delay = std::max(DelayFor(byId.failures + byId.pending, rules_.freeFailuresPerId),
                                DelayFor(byAddress.failures + byAddress.pending, rules_.freeFailuresPerAddress));
    ++byId.pending;
    ++byAddress.pending;
    byId.last = byAddress.last = now;
    return delay;
}

void LoginThrottle::End(const std::string& id, const std::string& address, bool failed) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (auto* table : {&ids_, &addresses_}) {
        auto it = table->find(table == &ids_ ? id : address);
        if (it == table->end()) continue;
        Entry& e = it->second;
        e.pending = std::max(0, e.pending - 1);
        e.last = now;
        if (failed) ++e.failures;
        // A right password clears its id; an address keeps its count until it goes quiet, so that
        // one known account cannot wipe the guesses made from there.
        else if (table == &ids_)
            e.failures = 0;
    }
}

}  // namespace parlo::service
