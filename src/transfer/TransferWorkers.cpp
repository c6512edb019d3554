#include "transfer/TransferWorkers.h"

#include <exception>
#include <system_error>

#include "transfer/TransferHost.h"

namespace parlo {

std::atomic<bool> g_transferBusy{false};

TransferWorker::~TransferWorker() { Join(); }

void TransferWorker::Launch() {
    thread_ = std::thread([this] {
        try {
            Run();
        } catch (const std::exception&) {
            // Nothing may end the process from a worker: the run counts as failed, and busy goes
            // down as Run() would have lowered it.
            SetSucceeded(false);
            g_transferBusy.store(false);
        }
        finished_.store(true);
    });
}

void TransferWorker::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TransferWorkers::Adopt(std::unique_ptr<TransferWorker> worker) {
    std::lock_guard lock(m_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->Finished()) {
            (*it)->Join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    workers_.push_back(std::move(worker));
}

bool TransferWorkers::Start(std::unique_ptr<TransferWorker> worker) {
    // Up before the thread runs, so the worker's own last step is what lowers it.
    g_transferBusy.store(true);
    try {
        worker->Launch();
    } catch (const std::system_error&) {
        g_transferBusy.store(false);
        return false;
    }
    Adopt(std::move(worker));
    return true;
}

void TransferWorkers::Join() {
    std::lock_guard lock(m_);
    for (auto& w : workers_) w->Join();
}

bool TransferWorkers::LastSucceeded() const {
    std::lock_guard lock(m_);
    return !workers_.empty() && workers_.back()->Succeeded();
}

}  // namespace parlo
