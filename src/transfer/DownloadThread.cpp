#include "transfer/DownloadThread.h"

#include <cstdio>
#include <vector>

#include "app/AppContext.h"
#include "backup/ArchiveBuilder.h"
#include "backup/Restore.h"
#include "net/Http.h"
#include "net/MemberLogin.h"
#include "platform/Prompter.h"

namespace parlo {

namespace {

constexpr size_t kChunk = 10240;

int64_t StoredSize(const AccountUsage& u, const BackupCategory& c) { return u.storedBytes[c.index]; }

size_t DownloadIndex(const BackupCategory& c) {
    for (size_t i = 0; i < kDownloadOrder.size(); ++i)
        if (kDownloadOrder[i] == &c) return i;
    return 0;
}

}  // namespace

std::string DownloadObjectPath(const std::string& userId, const std::string& archiveName) {
    return "/Morvel/UserData/" + PercentEncode(userId) + "/" + archiveName;
}

CDownloadThread::CDownloadThread(TransferHost& host, TransferJob job, AccountUsage stored)
    : host_(host), job_(std::move(job)), stored_(std::move(stored)) {}

CDownloadThread::~CDownloadThread() { Join(); }

int64_t CDownloadThread::ComputeDownloadTotal() {
    bytesReceived_ = 0;
    for (int64_t& e : expected_) e = 0;
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(job_.categories & c->bit)) continue;
        const int64_t size = StoredSize(stored_, *c);
        if (size > 0) expected_[DownloadIndex(*c)] = size;
        else job_.categories = static_cast<CategoryFlags>(job_.categories & ~c->bit);
    }
    if ((job_.categories & (kFontsBit | kInterfaceBit | kWdbBit | kWtfBit)) == 0) {
        host_.WorkerPrompter().Message(kNothingToDownloadMessage, MessageKind::Information);
        return -19;
    }
    totalExpected_ = 0;
    for (int64_t e : expected_) totalExpected_ += e;
    return totalExpected_;
}

int CDownloadThread::DownloadArchives() {
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(job_.categories & c->bit)) continue;
        const int r = DownloadArchive(std::string(c->archiveName));
        if (r < 0) return r;
    }
    return 0;
}

void CDownloadThread::AddProgress(int64_t n) {
    bytesReceived_ += n;
    host_.SetTransferProgress(static_cast<uint64_t>(bytesReceived_), totalExpected_, ProgressMode::PercentLessFive);
}

int CDownloadThread::DownloadArchive(const std::string& archiveName) {
    const BackupCategory* cat = CategoryByArchiveName(archiveName);
    if (!cat) return -9;
    const int64_t currentExpected = expected_[DownloadIndex(*cat)];

    HttpDownload request;
    int r = static_cast<int>(request.Open("Morvel", job_.backupHost, DownloadObjectPath(job_.userId, archiveName)).code);
    if (r != 0) return r;
    // An error page is not an archive: nothing is written for it.
    if (request.Status() < 200 || request.Status() > 299) return -11;

    const std::string localPath = TempArchivePath(job_.gameFolder, *cat);
    std::FILE* f = std::fopen(localPath.c_str(), "wb");
    if (!f) return -8;
    auto fail = [&](int code) {
        std::fclose(f);
        std::remove(localPath.c_str());  // no half archive is left behind
        return code;
    };
    std::vector<char> buf(kChunk);
    int64_t count = 0;
    for (;;) {
        const long n = request.Read(buf.data(), buf.size());
        if (n < 0) return fail(-7);
        if (n == 0) {
            if (count < currentExpected) return fail(-7);  // the body ended early
            break;
        }
        if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) return fail(-10);
        AddProgress(n);
        count += n;
        if (count == currentExpected) break;
    }
    if (std::fclose(f) != 0) {
        std::remove(localPath.c_str());
        return -10;
    }
    request.Close();
    return 0;
}

void CDownloadThread::Run() {
    Prompter& prompter = host_.WorkerPrompter();
    try {
        const int64_t total = ComputeDownloadTotal();
        if (total == -19) {
            // the size step has shown its own message
        } else if (total < 0) {
            prompter.Message(kPacketSizeMessage, MessageKind::Failure);
        } else if (const int r = DownloadArchives(); r < 0) {
            prompter.Message(ErrorCodeMessage(kDownloadFailedFormat, r), MessageKind::Failure);
        } else if (ApplyDownloads(job_.gameFolder, job_.categories) < 0) {
            prompter.Message(kApplyFailedMessage, MessageKind::Failure);
        } else {
            host_.SetTransferProgress(0, 0, ProgressMode::Full);
            SetSucceeded(true);
            prompter.Message(kDownloadDoneMessage, MessageKind::Completion);
        }
    } catch (...) {
    }
    try {
        host_.RefreshAccountDisplay();
    } catch (...) {
    }
    g_transferBusy.store(false);
}

bool StartDownloadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx, CategoryFlags categories,
                         Prompter& prompter) {
    if (workers.Start(std::make_unique<CDownloadThread>(host, MakeTransferJob(ctx, categories), host.StoredUsage())))
        return true;
    prompter.Message(kDownloadThreadFailedMessage, MessageKind::Failure);
    return false;
}

}  // namespace parlo
