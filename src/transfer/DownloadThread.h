#pragma once
// The download worker: fetches the chosen archives into Sarvo/Temp and has them restored.
#include <cstdint>
#include <string>
#include <vector>

#include "backup/BackupCategory.h"
#include "net/AccountUsage.h"
#include "platform/FileHandle.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferWorkers.h"
#include "transfer/UploadThread.h"

namespace parlo {

class CDownloadThread : public TransferWorker {
public:
    // `stored` is the window's AccountUsage, copied on the UI thread when the worker is made.
    CDownloadThread(TransferHost& host, TransferJob job, AccountUsage stored);
    ~CDownloadThread() override;

    // Steps of the run, public for tests.
    Result<DownloadCode> ComputeDownloadTotal();  // Done, NothingToDownload or SizeUnknown
    Result<DownloadCode> DownloadArchives();      // Done, or the first failure of DownloadArchive
    Result<DownloadCode> DownloadArchive(const std::string& archiveName);

protected:
    void Run() override;

private:
    void AddProgress(int64_t n);

    TransferHost& host_;
    TransferJob job_;
    AccountUsage stored_;
    std::array<int64_t, kCategoryCount> expected_{};  // indexed by category
    int64_t totalExpected_ = 0;
    int64_t bytesReceived_ = 0;
    std::vector<FileHandle> replaced_;  // last time's archives, replaced but not yet let go
};

// The download path of one archive: the prefix, the percent-encoded id, "/", the archive name.
std::string DownloadObjectPath(const std::string& userId, const std::string& archiveName);

// Raises g_transferBusy and starts the download worker with a copy of host.StoredUsage().
// False when its thread cannot be created (busy stays down).
bool StartDownloadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx,
                         CategoryFlags categories);

}  // namespace parlo
