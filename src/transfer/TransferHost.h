#pragma once
// What the transfer workers need of the window that started them.
#include <atomic>
#include <cstdint>

#include "base/Result.h"
#include "net/AccountUsage.h"
#include "transfer/TransferCodes.h"

namespace parlo {

enum class ProgressMode : int {
    Percent = 0,          // upload, after every write
    Full = 1,             // download, once after a successful restore
    PercentLessFive = 2,  // download, after every chunk: the last 5 points are the restore's
};

// Up exactly while a worker runs a transfer; the commands refuse to start while it is up.
extern std::atomic<bool> g_transferBusy;

class TransferHost {
public:
    virtual ~TransferHost() = default;
    // Called on the worker thread after every chunk; must only store and ask for a repaint.
    virtual void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) = 0;
    // Called once on the worker thread at the end: the usage query and the display update.
    virtual void RefreshAccountDisplay() = 0;
    // The stored sizes as last read from the service (the download worker copies them at start).
    virtual AccountUsage StoredUsage() = 0;
    // The worker's outcome, once, on the worker thread before its clean-up; returns when the
    // user has read what it means (as a modal box would).
    virtual void UploadEnded(const Result<UploadCode>& outcome) = 0;
    virtual void DownloadEnded(const Result<DownloadCode>& outcome) = 0;
    // Raised when the user cancels the running step (the window's cancel, Ctrl-C): work that
    // can stop part-way (the archive build, the restore's unpacking) watches it. Nothing: never.
    virtual const std::atomic<bool>* StopFlag() const { return nullptr; }
};

}  // namespace parlo
