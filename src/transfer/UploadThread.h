#pragma once
// The upload worker: one multipart POST of the built archives to the backup service.
#include <cstdint>
#include <string>

#include "backup/BackupCategory.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferWorkers.h"

namespace parlo {

class AppContext;
class HttpUpload;

inline constexpr const char* kUploadThreadFailedMessage =
    "업로드 쓰레드를 생성하지 못하였습니다.\n\n지속적으로 발생시 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kPacketSizeMessage = "송수신 패킷의 크기를 계산할 수 없습니다.";
inline constexpr const char* kUploadDoneMessage = "업로드가 완료되었습니다.";
inline constexpr const char* kUploadFailedFormat = "파일을 전송하지 못하였습니다.\n\nERRCODE=[%d]";
inline constexpr const char* kUploadBoundaryHeader = "Content-Type: multipart/form-data, boundary=AaB03x";

// What the worker needs, copied when it is created so that later changes cannot reach it.
struct TransferJob {
    std::string backupHost;  // "host" or "host:port"
    std::string userId;
    std::string gameFolder;  // absolute, ending with "/"
    CategoryFlags categories = 0;
};

// The format with the code in place of its "%d".
std::string ErrorCodeMessage(const char* format, int code);

TransferJob MakeTransferJob(const AppContext& ctx, CategoryFlags categories);

class CUploadThread : public TransferWorker {
public:
    CUploadThread(TransferHost& host, TransferJob job);
    ~CUploadThread() override;

    // Steps of the run, public for tests.
    int64_t ComputeUploadLength();  // total body length, or -1 when an archive size cannot be read
    int UploadArchives();           // 0, or -1 .. -11 (-11: the service answered with a non-2xx status)

protected:
    void Run() override;

private:
    int SendArchivePart(HttpUpload& request, const BackupCategory& cat);
    int FinishUpload(HttpUpload& request);
    void AddProgress(int64_t n);

    TransferHost& host_;
    TransferJob job_;
    int64_t totalLength_ = 0;
    int64_t bytesSent_ = 0;
};

// The part header of one archive ("--AaB03x\r\ncontent-disposition: ... binary\r\n\r\n").
std::string UploadPartHeader(const std::string& fieldName, const std::string& fileName);
// "/Morvel/html/post.php?userid=" with the percent-encoded id.
std::string UploadObjectPath(const std::string& userId);

// Raises g_transferBusy and starts the upload worker, kept in `workers`. When the thread cannot
// be created, shows kUploadThreadFailedMessage on `prompter` and returns false (busy stays down).
bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx,
                       CategoryFlags categories, Prompter& prompter);

}  // namespace parlo
