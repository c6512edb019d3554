#pragma once
// Slows password guessing down: after a few failed logins in a row for an id, or from an address,
// every further attempt waits before it is checked, twice as long each time. The reply texts stay
// what they are; only their time changes.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace parlo::service {

struct ThrottleRules {
    int freeFailuresPerId = 3;
    int freeFailuresPerAddress = 10;
    std::chrono::milliseconds firstDelay{250};
    std::chrono::milliseconds maxDelay{30000};
    std::chrono::minutes forgetAfter{15};  // a key without a failure for this long starts afresh
};

class LoginThrottle {
public:
    explicit LoginThrottle(ThrottleRules rules = {}) : rules_(rules) {}

    // An attempt begins: how long it waits before its password is checked. Attempts still
    // waiting count as failures, so that guesses sent all at once wait in turn.
    std::chrono::milliseconds Begin(const std::string& id, const std::string& address);
    // The attempt was checked; `failed` when the id or password was wrong.
    void End(const std::string& id, const std::string& address, bool failed);

private:
    struct Entry {
        int failures = 0;
        int pending = 0;
        std::chrono::steady_clock::time_point last{};
    };
    Entry& At(std::map<std::string, Entry>& table, const std::string& key, std::chrono::steady_clock::time_point now);
    std::chrono::milliseconds DelayFor(int count, int free) const;

    ThrottleRules rules_;
    std::mutex mutex_;
    std::map<std::string, Entry> ids_, addresses_;
};

}  // namespace parlo::service
