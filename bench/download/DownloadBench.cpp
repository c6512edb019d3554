// The download worker's fetch step alone, for bench/e2e/transfer-e2e.py: fetches the four
// archives of a member from a running service into GAME_FOLDER/Sarvo/Temp and prints the seconds
// it took. The restore is not run.
//
//   parlo_download_bench HOST USER GAME_FOLDER FONTS INTERFACE WDB WTF
//
// The four numbers are the stored sizes the account display would remember (0: not fetched).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "transfer/DownloadThread.h"

using namespace parlo;

namespace {

class QuietHost : public TransferHost {
public:
    void SetTransferProgress(uint64_t, int64_t, ProgressMode) override {}
    void RefreshAccountDisplay() override {}
    AccountUsage StoredUsage() override { return {}; }
    void UploadEnded(const Result<UploadCode>&) override {}
    void DownloadEnded(const Result<DownloadCode>&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s HOST USER GAME_FOLDER FONTS INTERFACE WDB WTF\n", argv[0]);
        return 2;
    }
    TransferJob job;
    job.backupHost = argv[1];
    job.userId = argv[2];
    job.gameFolder = std::filesystem::absolute(argv[3]).string();
    if (job.gameFolder.back() != '/') job.gameFolder += '/';
    std::filesystem::create_directories(job.gameFolder + "Sarvo/Temp");
    job.categories = kFontsBit | kInterfaceBit | kWdbBit | kWtfBit;
    AccountUsage stored;
    const BackupCategory* order[] = {&kFonts, &kInterface, &kWdb, &kWtf};
    for (int i = 0; i < 4; ++i) stored.storedBytes[order[i]->index] = std::atoll(argv[4 + i]);

    QuietHost host;
    CDownloadThread worker(host, job, stored);
    const auto start = std::chrono::steady_clock::now();
    Result<DownloadCode> r = worker.ComputeDownloadTotal();
    if (r.Is(DownloadCode::Done)) r = worker.DownloadArchives();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.Is(DownloadCode::Done)) {
        std::fprintf(stderr, "download failed (%d): %s\n", ErrorNumber(r.code), r.cause.c_str());
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
