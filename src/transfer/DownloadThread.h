#pragma once
// The download worker: fetches the chosen archives into Sarvo/Temp and has them restored.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/KeptArchives.h"

#include "backup/BackupCategory.h"
#include "net/AccountUsage.h"
#include "platform/FileHandle.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferJob.h"
#include "transfer/TransferWorkers.h"

namespace parlo {

class CDownloadThread : public TransferWorker {
public:
    // `stored` is the window's AccountUsage, copied on the UI thread when the worker is made.
    CDownloadThread(TransferHost& host, TransferJob job, AccountUsage stored);
    ~CDownloadThread() override;

    // Steps of the run, public for tests.
    Result<DownloadCode> ComputeDownloadTotal();  // Done, NothingToDownload or SizeUnknown
    // Done, or the first failure of DownloadArchive. Archives kept from this machine's last
    // transfer are used where the service still stores them; the others are fetched, up to four
    // at once.
    Result<DownloadCode> DownloadArchives();
    Result<DownloadCode> DownloadArchive(const std::string& archiveName);

    // How each chosen archive was had in the last DownloadArchives, for tests.
    enum class Source { None, Kept, NotModified, Fetched };
    Source SourceOf(const BackupCategory& c) const { return sources_[c.index]; }

protected:
    void Run() override;

private:
    void AddProgress(int64_t n);
    Result<DownloadCode> Fetch(const BackupCategory& cat, const KeptEntry* kept);
    bool UseKept(const BackupCategory& cat, const KeptEntry& kept) const;
    void RecordRestoredTrees();

    TransferHost& host_;
    TransferJob job_;
    AccountUsage stored_;
    bool storedFresh_ = false;  // stored_ was read from the service as this run began
    KeptRecord record_, recordAsRead_;
    std::array<Source, kCategoryCount> sources_{};
    std::mutex m_;                                    // the fetches' shared state below, and the host's progress calls
    std::array<int64_t, kCategoryCount> expected_{};  // indexed by category
    int64_t totalExpected_ = 0;
    int64_t bytesReceived_ = 0;
    std::atomic<bool> giveUp_{false};   // one fetch failed: the others stop
    std::vector<FileHandle> replaced_;  // last time's archives, replaced but not yet let go
};

// The download path of one archive: the prefix, the percent-encoded id, "/", the archive name.
std::string DownloadObjectPath(const std::string& userId, const std::string& archiveName);

// Raises g_transferBusy and starts the download worker with a copy of host.StoredUsage().
// False when its thread cannot be created (busy stays down).
bool StartDownloadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx, CategoryFlags categories);

}  // namespace parlo
