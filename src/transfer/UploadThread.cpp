/*
 * Sends the chosen archives as one multipart request on a worker thread and then records what the
 * service holds. The total length is worked out first, because the request is opened with it; the
 * parts then follow in `kUploadOrder`, each read in chunks that feed both the request and a
 * running CRC. Measuring also resets the progress count, so it must come before sending, and the
 * archives must not change in between. The outcome goes to the host before the record, the
 * clean-up and the lowering of the busy flag.
 */
#include "transfer/UploadThread.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/AppContext.h"
#include "backup/KeptArchives.h"
#include "backup/WorkLayout.h"
#include "net/AccountQueries.h"
#include "net/Http.h"
#include "net/TextHelpers.h"
#include "platform/AbsolutePath.h"
#include "platform/FileHandle.h"
#include "protocol/Protocol.h"
#include "transfer/CodeConversions.h"

namespace parlo {

namespace {

// Ends the archive bytes of each part; its length is counted in `ComputeUploadLength` and written
// as 2 bytes in `SendArchivePart`, so all must change together.
constexpr const char* kPartEnd = "\r\n";
constexpr size_t kChunk = 10240;

std::string BoundaryLine() { return "--" + std::string(protocol::kBoundary) + "\r\n"; }
std::string ClosingText() { return BoundaryLine() + "\r\n"; }

bool Selected(CategoryFlags flags, const BackupCategory& c) { return (flags & c.bit) != 0; }

Result<UploadCode> Failed(OpenCode code, const std::string& cause) { return {UploadCodeFor(code), cause}; }

}  // namespace

// The blank line at the end separates the headers from the archive bytes. `ComputeUploadLength`
// measures this same text, so a change here carries over to the declared length.
std::string UploadPartHeader(const std::string& fieldName, const std::string& fileName) {
    return BoundaryLine() + "content-disposition: form-data; name=\"" + fieldName + "\"; filename=\"" + fileName +
           "\"\r\n" + "Content-Type: multipart/mixed\r\n" + "Content-Transfer-Encoding: binary\r\n\r\n";
}

// Percent-encoding keeps characters such as "&" in the id from being read as query syntax.
std::string UploadObjectPath(const std::string& userId) {
    return std::string(protocol::kUploadPath) + "?" + std::string(protocol::kUploadUserParam) + "=" +
           PercentEncode(userId);
}

CUploadThread::CUploadThread(TransferHost& host, TransferJob job) : host_(host), job_(std::move(job)) {}

// Joins here, not just in the base destructor, because `Run` uses members of this class that are
// gone by the time the base is destroyed.
CUploadThread::~CUploadThread() { Join(); }

Result<UploadCode> CUploadThread::ComputeUploadLength() {
    bytesSent_ = 0;
    // Every field name has 11 characters, so one header length stands for all of them.
    const int64_t headerLength = static_cast<int64_t>(UploadPartHeader("userfile000", "").size());
    int64_t total = 0;
    bool any = false;
    for (const BackupCategory* c : kUploadOrder) {
        if (!Selected(job_.categories, *c)) continue;
        const std::string path = TempArchivePath(job_.gameFolder, *c);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) return {UploadCode::LengthUnknown, ErrnoCause("cannot read the size of", path, ec.value())};
        // The header was measured with an empty file name, so the name's length is added here. A
        // 1000-byte archive with an 8-character name adds the header length + 2 + 8 + 1000.
        total += headerLength + static_cast<int64_t>(std::char_traits<char>::length(kPartEnd)) +
                 static_cast<int64_t>(c->archiveName.size()) + static_cast<int64_t>(size);
        any = true;
    }
    if (any) total += static_cast<int64_t>(ClosingText().size());
    totalLength_ = total;
    return UploadCode::Done;
}

void CUploadThread::AddProgress(int64_t n) {
    bytesSent_ += n;
    host_.SetTransferProgress(static_cast<uint64_t>(bytesSent_), totalLength_, ProgressMode::Percent);
}

Result<UploadCode> CUploadThread::UploadArchives() {
    HttpUpload request;
    const Result<OpenCode> opened =
        request.Open(std::string(protocol::kTransferAgent), job_.backupHost, UploadObjectPath(job_.userId),
                     std::string(protocol::kUploadContentType), totalLength_);
    if (!opened.Is(OpenCode::Open)) return Failed(opened.code, opened.cause);
    for (const BackupCategory* c : kUploadOrder) {
        if (!Selected(job_.categories, *c)) continue;
        Result<UploadCode> r = SendArchivePart(request, *c);
        if (!r.Is(UploadCode::Done)) return r;  // the request is abandoned, never ended
    }
    return FinishUpload(request);
}

// Writes header, archive bytes and line end in the order and sizes that `ComputeUploadLength`
// counted. The status check comes before the first write, so a missing archive fails before its
// part is begun.
Result<UploadCode> CUploadThread::SendArchivePart(HttpUpload& request, const BackupCategory& cat) {
    const std::string header = UploadPartHeader(std::string(cat.uploadField), std::string(cat.archiveName));
    const std::string path = TempArchivePath(job_.gameFolder, cat);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec)
        return {UploadCode::ArchiveMissing,
                ec ? ErrnoCause("cannot read the status of", path, ec.value()) : path + " is not an archive file"};
    if (!request.Write(header.data(), header.size())) return {UploadCode::NotWritten, request.Cause()};
    AddProgress(static_cast<int64_t>(header.size()));
    FileHandle f = OpenFile(path, "rb");
    if (!f) return {UploadCode::ArchiveNotOpened, ErrnoCause("cannot open", path)};
    std::vector<char> buf(kChunk);
    uint32_t crc = 0;
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        // Zero bytes means either the end of the file or a read error, and only `ferror` tells
        // them apart. A 25000-byte archive goes out as 10240, 10240 and 4520 bytes before this
        // ends the loop.
        if (n == 0) {
            if (std::ferror(f.get())) return {UploadCode::ArchiveNotRead, ErrnoCause("cannot read", path)};
            break;
        }
        crc = ContinueCrc(crc, buf.data(), n);
        if (!request.Write(buf.data(), n)) return {UploadCode::NotWritten, request.Cause()};
        AddProgress(static_cast<int64_t>(n));
    }
    f.reset();
    // Stored only once the whole archive has been read and written; `RecordSent` uses it to
    // identify the file.
    crcs_[cat.index] = crc;
    if (!request.Write(kPartEnd, 2)) return {UploadCode::NotWritten, request.Cause()};
    AddProgress(2);
    return UploadCode::Done;
}

Result<UploadCode> CUploadThread::FinishUpload(HttpUpload& request) {
    const std::string closing = ClosingText();
    if (!request.Write(closing.data(), closing.size())) return {UploadCode::ClosingNotWritten, request.Cause()};
    AddProgress(static_cast<int64_t>(closing.size()));
    // The status is looked at only after the request has been ended, so a refusal shows up here
    // even when each write succeeded.
    if (!request.Finish()) return {UploadCode::NotWritten, request.Cause()};
    // An error page is no success.
    if (request.Status() < 200 || request.Status() > 299)
        return {UploadCode::ServiceRefused, request.Request() + ": HTTP status " + std::to_string(request.Status())};
    return UploadCode::Done;
}

void CUploadThread::Run() {
    Result<UploadCode> outcome = UploadCode::LengthUnknown;
    try {
        outcome = ComputeUploadLength();
        if (outcome.Is(UploadCode::Done)) outcome = UploadArchives();
    } catch (const std::exception& e) {
        // Out of memory or similar: the outcome is told and the clean-up below still runs.
        outcome = {UploadCode::NotWritten, e.what()};
    }
    SetSucceeded(outcome.Is(UploadCode::Done));
    try {
        host_.UploadEnded(outcome);
    } catch (...) {}
    // Kept apart from the call above, so an exception thrown by the host's message does not skip
    // the record and clean-up.
    try {
        if (outcome.Is(UploadCode::Done)) RecordSent();
        // The archives just sent stay for a restore on this machine; a failed run's go.
        DropUnkeptArchives(job_.gameFolder);
        host_.RefreshAccountDisplay();
    } catch (...) {}
    // Outside the try blocks, so it is reached even when the steps above threw; until then the
    // commands refuse to start another transfer.
    g_transferBusy.store(false);
}

void CUploadThread::RecordSent() {
    // What the service now reports is what a later backup compares with: the sizes it stores
    // and the stamp this upload left.
    AccountUsage after;
    const AccountAnswer answer = QueryAccountUsage(job_.backupHost, job_.userId, after);
    KeptRecord record = ReadKeptRecord(job_.gameFolder, job_.backupHost, job_.userId);
    // Without both a good answer and a stamp, nothing can be compared later, so every entry in the
    // record ends up cleared.
    const bool known = answer.result.Is(AccountCode::Ok) && after.lastUpload;
    for (const BackupCategory* c : kUploadOrder) {
        std::optional<KeptEntry>& e = record.For(*c);
        if (Selected(job_.categories, *c)) {
            // The old entry describes an archive that this upload has replaced, so it goes even if
            // no new one can be made.
            e.reset();
            if (!known) continue;
            KeptEntry sent;
            sent.tree = job_.trees[c->index];
            sent.storedSize = after.storedBytes[c->index];
            sent.stamp = *after.lastUpload;
            sent.archive = IdentifyArchive(TempArchivePath(job_.gameFolder, *c), crcs_[c->index]);
            // An unsent entry stamped S1 moves to S2 if the service showed S1 just before this
            // upload and S2 after it. One stamped with anything else is dropped, since another
            // upload came between.
            e = std::move(sent);
        } else if (e && known && job_.stampBefore && e->stamp == *job_.stampBefore) {
            // Not sent and still stored as it was: only the stamp moved, to this upload's.
            e->stamp = *after.lastUpload;
        } else {
            e.reset();
        }
    }
    WriteKeptRecord(job_.gameFolder, record);
}

bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, TransferJob job) {
    return workers.Start(std::make_unique<CUploadThread>(host, std::move(job)));
}

// Jobs made this way carry no `stampBefore`, so `RecordSent` drops the entries of categories that
// were not sent.
bool StartUploadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx, CategoryFlags categories) {
    return StartUploadWorker(host, workers, MakeTransferJob(ctx, categories));
}

}  // namespace parlo
