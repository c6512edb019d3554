#pragma once
// The download worker: fetches the chosen archives into Sarvo/Temp and has them restored.
#include <cstdint>
#include <string>

#include "net/AccountUsage.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferWorkers.h"
#include "transfer/UploadThread.h"

namespace parlo {

inline constexpr const char* kDownloadThreadFailedMessage =
    "다운로드 쓰레드를 생성하지 못하였습니다.\n\n지속적으로 발생시 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kNothingToDownloadMessage = "다운로드할 파일이 없습니다.";
inline constexpr const char* kDownloadFailedFormat = "파일을 다운로드하지 못하였습니다.\n\nERRCODE=[%d]";
inline constexpr const char* kApplyFailedMessage =
    "다운로드 파일을 시스템에 적용하지 못하엿습니다.\n\n반복적인 경우 담당자에게 문의하세요.";
inline constexpr const char* kDownloadDoneMessage = "다운로드 및 적용이 완료되었습니다.";

class CDownloadThread : public TransferWorker {
public:
    // `stored` is the window's AccountUsage, copied on the UI thread when the worker is made.
    CDownloadThread(TransferHost& host, TransferJob job, AccountUsage stored);
    ~CDownloadThread() override;

    // Steps of the run, public for tests.
    int64_t ComputeDownloadTotal();  // total expected, -19 when nothing is left to fetch
    int DownloadArchives();          // 0, or the first negative code of DownloadArchive
    int DownloadArchive(const std::string& archiveName);  // 0, -1 .. -3, -5, -7 .. -11

protected:
    void Run() override;

private:
    void AddProgress(int64_t n);

    TransferHost& host_;
    TransferJob job_;
    AccountUsage stored_;
    int64_t expected_[4] = {0, 0, 0, 0};  // in the order Fonts, Interface, WDB, WTF
    int64_t totalExpected_ = 0;
    int64_t bytesReceived_ = 0;
};

// "/Morvel/UserData/<percent-encoded id>/<archive>".
std::string DownloadObjectPath(const std::string& userId, const std::string& archiveName);

// Raises g_transferBusy and starts the download worker with a copy of host.StoredUsage().
bool StartDownloadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx,
                         CategoryFlags categories, Prompter& prompter);

}  // namespace parlo
