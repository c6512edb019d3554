#include "transfer/UploadThread.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/AppContext.h"
#include "backup/ArchiveBuilder.h"
#include "net/Http.h"
#include "net/MemberLogin.h"
#include "platform/Prompter.h"

namespace parlo {

namespace {

constexpr const char* kBoundaryLine = "--AaB03x\r\n";
constexpr const char* kClosingText = "--AaB03x\r\n\r\n";
constexpr const char* kPartEnd = "\r\n";
constexpr size_t kChunk = 10240;

bool Selected(CategoryFlags flags, const BackupCategory& c) { return (flags & c.bit) != 0; }

std::string AbsoluteFolder(const std::string& folder) {
    if (folder.empty()) return folder;
    std::error_code ec;
    std::filesystem::path p(folder);
    if (p.is_absolute()) return folder;
    std::string abs = std::filesystem::absolute(p, ec).string();
    if (ec) return folder;
    if (abs.back() != '/') abs += '/';
    return abs;
}

}  // namespace

std::string ErrorCodeMessage(const char* format, int code) {
    std::string text(format);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
    return text;
}

TransferJob MakeTransferJob(const AppContext& ctx, CategoryFlags categories) {
    TransferJob job;
    job.backupHost = ctx.config().backupHost;
    job.userId = ctx.GetUserId();
    job.gameFolder = AbsoluteFolder(ctx.GameFolder());
    job.categories = categories;
    return job;
}

std::string UploadPartHeader(const std::string& fieldName, const std::string& fileName) {
    return std::string(kBoundaryLine) + "content-disposition: form-data; name=\"" + fieldName + "\"; filename=\"" +
           fileName + "\"\r\n" + "Content-Type: multipart/mixed\r\n" + "Content-Transfer-Encoding: binary\r\n\r\n";
}

std::string UploadObjectPath(const std::string& userId) {
    return "/Morvel/html/post.php?userid=" + PercentEncode(userId);
}

CUploadThread::CUploadThread(TransferHost& host, TransferJob job) : host_(host), job_(std::move(job)) {}

CUploadThread::~CUploadThread() { Join(); }

int64_t CUploadThread::ComputeUploadLength() {
    bytesSent_ = 0;
    // Every field name has 11 characters, so one header length stands for all of them.
    const int64_t headerLength = static_cast<int64_t>(UploadPartHeader("userfile000", "").size());
    int64_t total = 0;
    bool any = false;
    for (const BackupCategory* c : kUploadOrder) {
        if (!Selected(job_.categories, *c)) continue;
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(TempArchivePath(job_.gameFolder, *c), ec);
        if (ec) return -1;
        total += headerLength + static_cast<int64_t>(std::char_traits<char>::length(kPartEnd)) +
                 static_cast<int64_t>(c->archiveName.size()) + static_cast<int64_t>(size);
        any = true;
    }
    if (any) total += static_cast<int64_t>(std::char_traits<char>::length(kClosingText));
    totalLength_ = total;
    return totalLength_;
}

void CUploadThread::AddProgress(int64_t n) {
    bytesSent_ += n;
    host_.SetTransferProgress(static_cast<uint64_t>(bytesSent_), totalLength_, ProgressMode::Percent);
}

int CUploadThread::UploadArchives() {
    HttpUpload request;
    int r = static_cast<int>(
        request.Open("Morvel", job_.backupHost, UploadObjectPath(job_.userId), kUploadBoundaryHeader, totalLength_).code);
    if (r != 0) return r;
    for (const BackupCategory* c : kUploadOrder) {
        if (!Selected(job_.categories, *c)) continue;
        r = SendArchivePart(request, *c);
        if (r != 0) {
            request.Close();  // abandoned, never ended
            return r;
        }
    }
    return FinishUpload(request);
}

int CUploadThread::SendArchivePart(HttpUpload& request, const BackupCategory& cat) {
    const std::string header = UploadPartHeader(std::string(cat.uploadField), std::string(cat.archiveName));
    const std::string path = TempArchivePath(job_.gameFolder, cat);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) return -9;
    if (!request.Write(header.data(), header.size())) return -7;
    AddProgress(static_cast<int64_t>(header.size()));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -8;
    std::vector<char> buf(kChunk);
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        if (n == 0) {
            if (std::ferror(f)) {
                std::fclose(f);
                return -10;
            }
            break;
        }
        if (!request.Write(buf.data(), n)) {
            std::fclose(f);
            return -7;
        }
        AddProgress(static_cast<int64_t>(n));
    }
    std::fclose(f);
    if (!request.Write(kPartEnd, 2)) return -7;
    AddProgress(2);
    return 0;
}

int CUploadThread::FinishUpload(HttpUpload& request) {
    int result = 0;
    const size_t closing = std::char_traits<char>::length(kClosingText);
    if (!request.Write(kClosingText, closing)) {
        result = -6;
    } else {
        AddProgress(static_cast<int64_t>(closing));
        if (!request.Finish()) result = -7;
        else if (request.Status() < 200 || request.Status() > 299) result = -11;  // an error page is no success
    }
    request.Close();
    return result;
}

void CUploadThread::Run() {
    Prompter& prompter = host_.WorkerPrompter();
    try {
        if (ComputeUploadLength() < 0) {
            prompter.Message(kPacketSizeMessage, MessageKind::Failure);
        } else {
            const int r = UploadArchives();
            if (r == 0) {
                SetSucceeded(true);
                prompter.Message(kUploadDoneMessage, MessageKind::Completion);
            } else {
                prompter.Message(ErrorCodeMessage(kUploadFailedFormat, r), MessageKind::Failure);
            }
        }
    } catch (...) {
        // Out of memory or similar: the clean-up below still runs.
    }
    try {
        DeleteTempArchives(job_.gameFolder, "All");
        host_.RefreshAccountDisplay();
    } catch (...) {
    }
    g_transferBusy.store(false);
}

bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx, CategoryFlags categories,
                       Prompter& prompter) {
    if (workers.Start(std::make_unique<CUploadThread>(host, MakeTransferJob(ctx, categories)))) return true;
    prompter.Message(kUploadThreadFailedMessage, MessageKind::Failure);
    return false;
}

}  // namespace parlo
