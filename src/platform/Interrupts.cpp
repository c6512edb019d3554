/*
 * Turns SIGINT and SIGTERM into state that ordinary code can poll. CatchInterrupts stores the
 * callback before it installs the handler, so even the first signal finds it; the handler records
 * the signal, raises the flag and then runs the callback.
 */
#include "platform/Interrupts.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace parlo {

namespace {

std::atomic<int> g_caught{0};
std::atomic<bool> g_interrupted{false};
std::atomic<void (*)()> g_onSignal{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<void (*)()>::is_always_lock_free,
              "touched from a signal handler");

void OnSignal(int signo) {
    int none = 0;
    // Swaps only while the value is still 0, so a SIGTERM after a SIGINT leaves SIGINT recorded.
    g_caught.compare_exchange_strong(none, signo);
    g_interrupted.store(true);
    if (void (*then)() = g_onSignal.load()) then();
}

}  // namespace

void CatchInterrupts(void (*onSignal)()) {
    g_onSignal.store(onSignal);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting for the user returns
    for (int signo : {SIGINT, SIGTERM}) sigaction(signo, &action, nullptr);
}

int CaughtInterrupt() { return g_caught.load(); }

const std::atomic<bool>& InterruptedFlag() { return g_interrupted; }

}  // namespace parlo
