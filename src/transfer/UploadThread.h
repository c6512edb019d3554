#pragma once
// The upload worker: one multipart POST of the built archives to the backup service.
#include <cstdint>
#include <string>

#include "backup/BackupCategory.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferJob.h"
#include "transfer/TransferWorkers.h"

namespace parlo {

class AppContext;
class HttpUpload;

class CUploadThread : public TransferWorker {
public:
    CUploadThread(TransferHost& host, TransferJob job);
    ~CUploadThread() override;

    // Steps of the run, public for tests.
    Result<UploadCode> ComputeUploadLength();  // Done, or LengthUnknown when an archive size cannot be read
    int64_t TotalLength() const { return totalLength_; }
    Result<UploadCode> UploadArchives();

protected:
    void Run() override;

private:
    Result<UploadCode> SendArchivePart(HttpUpload& request, const BackupCategory& cat);
    Result<UploadCode> FinishUpload(HttpUpload& request);
    void AddProgress(int64_t n);
    void RecordSent();

    TransferHost& host_;
    TransferJob job_;
    std::array<uint32_t, kCategoryCount> crcs_{};  // of each archive as it was sent
    int64_t totalLength_ = 0;
    int64_t bytesSent_ = 0;
};

// The part header of one archive ("--AaB03x\r\ncontent-disposition: ... binary\r\n\r\n").
std::string UploadPartHeader(const std::string& fieldName, const std::string& fileName);
// The upload path with the percent-encoded id as the query.
std::string UploadObjectPath(const std::string& userId);

// Raises g_transferBusy and starts the upload worker, kept in `workers`. False when its thread
// cannot be created (busy stays down).
bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, TransferJob job);
bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx, CategoryFlags categories);

}  // namespace parlo
