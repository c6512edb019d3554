#pragma once
// Ownership of the worker threads: whoever starts a worker keeps it here and joins it before the
// window (or the command-line run) goes away.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace parlo {

// One transfer on its own std::thread. The object owns the thread; destroying it joins.
class TransferWorker {
public:
    virtual ~TransferWorker();
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    // Starts Run() on a new thread. Throws std::system_error when the thread cannot be created.
    void Launch();
    void Join();
    // True once the worker ended with its completion message.
    bool Succeeded() const { return succeeded_.load(); }
    // True once Run() has returned (the thread may still be ending).
    bool Finished() const { return finished_.load(); }

protected:
    TransferWorker() = default;
    // The worker run; must lower g_transferBusy as its very last step.
    virtual void Run() = 0;
    void SetSucceeded(bool v) { succeeded_.store(v); }

private:
    std::thread thread_;
    std::atomic<bool> succeeded_{false};
    std::atomic<bool> finished_{false};
};

// The workers a window (or parlo-cli) has started. Thread-safe to call from the UI thread.
class TransferWorkers {
public:
    TransferWorkers() = default;
    ~TransferWorkers() { Join(); }
    TransferWorkers(const TransferWorkers&) = delete;
    TransferWorkers& operator=(const TransferWorkers&) = delete;

    // Keeps a launched worker; workers that have already ended are joined and dropped.
    void Adopt(std::unique_ptr<TransferWorker> worker);
    // Raises g_transferBusy, launches the worker and keeps it. False when its thread cannot be
    // created: busy is down again and the worker is dropped.
    bool Start(std::unique_ptr<TransferWorker> worker);
    // Waits for every kept worker. Never call it on the UI thread while a worker may be blocked
    // in a message box that the UI thread must show (refuse to close while g_transferBusy is up).
    void Join();
    // Whether the worker adopted last ended with its completion message (false before any).
    bool LastSucceeded() const;

private:
    mutable std::mutex m_;
    std::vector<std::unique_ptr<TransferWorker>> workers_;
};

}  // namespace parlo
