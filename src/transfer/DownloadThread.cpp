#include "transfer/DownloadThread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/AppContext.h"
#include "backup/Restore.h"
#include "backup/SpaceNeeds.h"
#include "backup/WorkLayout.h"
#include "net/AccountQueries.h"
#include "net/Http.h"
#include "net/TextHelpers.h"
#include "platform/FileHandle.h"
#include "platform/RunOnThreads.h"
#include "protocol/Protocol.h"
#include "transfer/CodeConversions.h"

namespace parlo {

namespace {

// Bytes gathered before each write: a few large writes keep up with the network.
constexpr size_t kWriteBuffer = 1u << 20;
// The archive being received, beside the one it replaces.
constexpr const char* kPartSuffix = ".part";
// Archives fetched at once: enough to hide each request's round trip behind the others' bytes.
constexpr size_t kParallelFetches = 4;
constexpr CategoryFlags kAllBits = kFontsBit | kInterfaceBit | kWdbBit | kWtfBit;

}  // namespace

std::string DownloadObjectPath(const std::string& userId, const std::string& archiveName) {
    return std::string(protocol::kDownloadPathPrefix) + PercentEncode(userId) + "/" + archiveName;
}

CDownloadThread::CDownloadThread(TransferHost& host, TransferJob job, AccountUsage stored)
    : host_(host), job_(std::move(job)), stored_(std::move(stored)) {}

CDownloadThread::~CDownloadThread() { Join(); }

Result<DownloadCode> CDownloadThread::ComputeDownloadTotal() {
    bytesReceived_ = 0;
    expected_.fill(0);
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(job_.categories & c->bit)) continue;
        const int64_t size = StoredSize(stored_.storedBytes[c->index]);
        if (size > 0)
            expected_[c->index] = size;
        else
            job_.categories = static_cast<CategoryFlags>(job_.categories & ~c->bit);
    }
    if ((job_.categories & kAllBits) == 0) return {DownloadCode::NothingToDownload, "nothing stored for the choice"};
    totalExpected_ = 0;
    for (int64_t e : expected_) {
        if (e > INT64_MAX - totalExpected_) return {DownloadCode::SizeUnknown, "the stored sizes do not add up"};
        totalExpected_ += e;
    }
    return DownloadCode::Done;
}

bool CDownloadThread::UseKept(const BackupCategory& cat, const KeptEntry& kept) const {
    // Only what the service reported as this run began can vouch that its copy is still the one
    // kept here: the same size, and no upload since.
    return storedFresh_ && stored_.lastUpload && kept.stamp == *stored_.lastUpload && kept.archive &&
           kept.storedSize == stored_.storedBytes[cat.index] &&
           static_cast<int64_t>(kept.archive->size) == kept.storedSize &&
           IsKeptArchive(TempArchivePath(job_.gameFolder, cat), *kept.archive);
}

Result<DownloadCode> CDownloadThread::DownloadArchives() {
    sources_.fill(Source::None);
    giveUp_.store(false);
    std::vector<const BackupCategory*> fetch;
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(job_.categories & c->bit)) continue;
        std::optional<KeptEntry>& kept = record_.For(*c);
        if (kept && UseKept(*c, *kept)) {
            sources_[c->index] = Source::Kept;
            kept->tree.clear();  // the folder is about to be replaced
            AddProgress(expected_[c->index]);
            continue;
        }
        fetch.push_back(c);
    }
    // All of them are written at once: together they must fit.
    SpaceNeeds room;
    for (const BackupCategory* c : fetch)
        room.Add(TempArchivePath(job_.gameFolder, *c), static_cast<uint64_t>(expected_[c->index]));
    if (const RestoreResult fits = room.Check(); !fits.Is(RestoreCode::Done))
        return {DownloadCode::NotWritten, "no room for the archives: " + fits.cause};

    std::atomic<size_t> next{0};
    std::optional<Result<DownloadCode>> firstFailure;
    RunOnThreads(static_cast<unsigned>(std::min<size_t>(fetch.size(), kParallelFetches)), [&] {
        for (size_t i; (i = next.fetch_add(1)) < fetch.size();) {
            if (giveUp_.load()) return;
            const BackupCategory& c = *fetch[i];
            std::optional<KeptEntry> kept;
            {
                std::lock_guard lock(m_);
                kept = record_.For(c);
            }
            // A kept archive the service may still hold: asked for only if it changed.
            const bool ask = kept && kept->archive && (!kept->etag.empty() || !kept->lastModified.empty()) &&
                             IdentifyArchive(TempArchivePath(job_.gameFolder, c), kept->archive->crc) == kept->archive;
            Result<DownloadCode> r = Fetch(c, ask ? &*kept : nullptr);
            if (!r.Is(DownloadCode::Done)) {
                std::lock_guard lock(m_);
                if (!firstFailure) firstFailure = std::move(r);
                giveUp_.store(true);
            }
        }
    });
    if (record_ != recordAsRead_) WriteKeptRecord(job_.gameFolder, record_);
    if (firstFailure) return *firstFailure;
    return DownloadCode::Done;
}

void CDownloadThread::AddProgress(int64_t n) {
    std::lock_guard lock(m_);
    bytesReceived_ += n;
    host_.SetTransferProgress(static_cast<uint64_t>(bytesReceived_), totalExpected_, ProgressMode::PercentLessFive);
}

Result<DownloadCode> CDownloadThread::DownloadArchive(const std::string& archiveName) {
    const BackupCategory* cat = CategoryByArchiveName(archiveName);
    if (!cat) return {DownloadCode::UnknownArchive, "no category has the archive " + archiveName};
    return Fetch(*cat, nullptr);
}

Result<DownloadCode> CDownloadThread::Fetch(const BackupCategory& cat, const KeptEntry* kept) {
    const std::string archiveName(cat.archiveName);
    const std::string localPath = TempArchivePath(job_.gameFolder, cat);
    HttpValidators validators;
    if (kept) validators = {kept->etag, kept->lastModified};
    HttpDownload request;
    const Result<OpenCode> opened = request.Open(std::string(protocol::kTransferAgent), job_.backupHost,
                                                 DownloadObjectPath(job_.userId, archiveName), validators);
    if (!opened.Is(OpenCode::Open)) return {DownloadCodeFor(opened.code), opened.cause};
    if (kept && request.Status() == 304) {
        request.Close();
        // Checked like a downloaded one before it is used; a damaged one is fetched whole.
        if (!IsKeptArchive(localPath, *kept->archive)) return Fetch(cat, nullptr);
        int64_t size = 0;
        {
            std::lock_guard lock(m_);
            sources_[cat.index] = Source::NotModified;
            std::optional<KeptEntry>& e = record_.For(cat);
            e = *kept;
            e->tree.clear();
            e->storedSize = static_cast<int64_t>(kept->archive->size);
            if (storedFresh_ && stored_.lastUpload) e->stamp = *stored_.lastUpload;
            size = expected_[cat.index];
        }
        AddProgress(size);
        return DownloadCode::Done;
    }
    {
        std::lock_guard lock(m_);
        record_.For(cat).reset();  // whatever comes, last time's archive is not kept any more
    }
    // An error page is not an archive: nothing is written for it.
    if (request.Status() < 200 || request.Status() > 299)
        return {DownloadCode::ServiceRefused, request.Request() + ": HTTP status " + std::to_string(request.Status())};
    // The remembered size can be stale (a backup from another computer since the last refresh);
    // the reply's own length is the one this body has to reach.
    int64_t currentExpected = 0;
    {
        std::lock_guard lock(m_);
        currentExpected = expected_[cat.index];
        // A length past what a size may be is held there: the sums stay exact, and the room check
        // below refuses it all the same.
        if (const int64_t length = std::min(request.ContentLength(), kMaxStoredBytes);
            length >= 0 && length != currentExpected) {
            totalExpected_ += length - currentExpected;
            expected_[cat.index] = currentExpected = length;
        }
    }

    // Written under a new name and renamed over last time's archive once complete: the old file
    // is never truncated while the body streams in.
    const std::string partPath = localPath + kPartSuffix;
    // The body is held to its expected size, and that size must fit, with the restore's margin,
    // before a byte is written: a service that names an endless body never fills the disk.
    SpaceNeeds room;
    room.Add(localPath, static_cast<uint64_t>(currentExpected));
    if (const RestoreResult fits = room.Check(); !fits.Is(RestoreCode::Done))
        return {DownloadCode::NotWritten, request.Request() + ": no room for the archive: " + fits.cause};
    // Made fresh: a link or FIFO planted under the name is removed, never written through.
    FileHandle f = OpenFreshFile(partPath);
    if (!f) return {DownloadCode::ArchiveNotOpened, ErrnoCause("cannot open", partPath + " for writing")};
    std::setvbuf(f.get(), nullptr, _IONBF, 0);  // the buffer below makes the writes large
    auto fail = [&](DownloadCode code, std::string cause) -> Result<DownloadCode> {
        f.reset();
        std::remove(partPath.c_str());   // no half archive is left behind,
        std::remove(localPath.c_str());  // nor last time's in its place
        return {code, std::move(cause)};
    };
    std::vector<char> buf(kWriteBuffer);
    size_t filled = 0;
    uint32_t crc = 0;
    auto flush = [&] {
        crc = ContinueCrc(crc, buf.data(), filled);
        const bool ok = std::fwrite(buf.data(), 1, filled, f.get()) == filled;
        filled = 0;
        return ok;
    };
    int64_t count = 0;
    for (;;) {
        if (giveUp_.load()) return fail(DownloadCode::NotRead, request.Request() + ": stopped, another archive failed");
        const long n = request.Read(buf.data() + filled, buf.size() - filled);
        if (n < 0) return fail(DownloadCode::NotRead, request.Cause());
        if (n == 0) {
            if (count < currentExpected)
                return fail(DownloadCode::NotRead, request.Request() + ": the body ended after " +
                                                       std::to_string(count) + " of " +
                                                       std::to_string(currentExpected) + " bytes");
            break;
        }
        if (n > currentExpected - count)
            return fail(DownloadCode::NotRead,
                        request.Request() + ": the body runs past its " + std::to_string(currentExpected) + " bytes");
        filled += static_cast<size_t>(n);
        AddProgress(n);
        count += n;
        if (count == currentExpected) break;
        if (filled == buf.size() && !flush())
            return fail(DownloadCode::NotWritten, ErrnoCause("cannot write", partPath));
    }
    if (!flush() || !CloseFile(f)) return fail(DownloadCode::NotWritten, ErrnoCause("cannot write", partPath));
    KeptEntry fetched;
    fetched.etag = request.ETag();
    fetched.lastModified = request.LastModified();
    request.Close();
    // Freeing last time's blocks can take as long as writing a tenth of them: it is unlinked but
    // held open, and let go once the outcome is told. Where an open file cannot be unlinked, the
    // rename below replaces it as it is.
    if (FileHandle old = OpenFile(localPath, "rb"); old && std::remove(localPath.c_str()) == 0) {
        std::lock_guard lock(m_);
        replaced_.push_back(std::move(old));
    }
    std::error_code ec;
    std::filesystem::rename(partPath, localPath, ec);
    if (ec) return fail(DownloadCode::NotWritten, ErrnoCause("cannot replace", localPath, ec.value()));
    fetched.storedSize = currentExpected;
    fetched.archive = IdentifyArchive(localPath, crc);
    {
        std::lock_guard lock(m_);
        if (storedFresh_ && stored_.lastUpload) fetched.stamp = *stored_.lastUpload;
        sources_[cat.index] = Source::Fetched;
        record_.For(cat) = std::move(fetched);
    }
    return DownloadCode::Done;
}

void CDownloadThread::RecordRestoredTrees() {
    // Each restored folder now holds just what its archive on the service holds: a backup right
    // after has nothing of it to send.
    bool any = false;
    for (const BackupCategory* c : kDownloadOrder) {
        std::optional<KeptEntry>& e = record_.For(*c);
        if (!(job_.categories & c->bit) || !e || !e->archive || e->stamp.empty()) continue;
        if (const std::optional<std::string> tree = FingerprintCategory(job_.gameFolder, *c)) {
            e->tree = *tree;
            any = true;
        }
    }
    if (any) WriteKeptRecord(job_.gameFolder, record_);
}

void CDownloadThread::Run() {
    Result<DownloadCode> outcome = DownloadCode::SizeUnknown;
    bool applying = false;
    try {
        // The sizes the service stores now, not when the window last looked: another machine may
        // have uploaded since, and a kept archive is used only when nothing has.
        // A reply that leaves a size out keeps the remembered one; the stamp must come from it.
        AccountUsage now = stored_;
        now.lastUpload.reset();
        if (QueryAccountUsage(job_.backupHost, job_.userId, now).result.Is(AccountCode::Ok)) {
            stored_ = now;
            storedFresh_ = true;
        }
        record_ = recordAsRead_ = ReadKeptRecord(job_.gameFolder, job_.backupHost, job_.userId);
        outcome = ComputeDownloadTotal();
        if (outcome.Is(DownloadCode::Done)) outcome = DownloadArchives();
        // An interrupt that came after the last byte still leaves the game folder as it was.
        if (outcome.Is(DownloadCode::Done) && TransfersAborted()) outcome = {DownloadCode::NotRead, "interrupted"};
        if (outcome.Is(DownloadCode::Done)) {
            applying = true;
            // What the restore replaced is emptied by the front end, off the user's wait.
            RestoreOptions options;
            options.deferCleanup = true;
            options.stop = host_.StopFlag();  // a cancel until the folders change places applies nothing
            if (RestoreResult applied = ApplyDownloads(job_.gameFolder, job_.categories, options);
                !applied.Is(RestoreCode::Done))
                outcome = {applied.Is(RestoreCode::Busy) ? DownloadCode::GameFolderBusy : NotAppliedFor(applied.code),
                           std::move(applied.cause)};
            else
                RecordRestoredTrees();
        }
    } catch (const std::exception& e) {
        // Out of memory or similar: the outcome is told and the refresh below still runs.
        outcome = {applying ? DownloadCode::NotApplied : DownloadCode::NotRead, e.what()};
    }
    if (outcome.Is(DownloadCode::Done)) {
        host_.SetTransferProgress(0, 0, ProgressMode::Full);
        SetSucceeded(true);
    }
    try {
        host_.DownloadEnded(outcome);
    } catch (...) {}
    replaced_.clear();
    try {
        host_.RefreshAccountDisplay();
    } catch (...) {}
    g_transferBusy.store(false);
}

bool StartDownloadWorker(TransferHost& host, TransferWorkers& workers, const AppContext& ctx,
                         CategoryFlags categories) {
    return workers.Start(std::make_unique<CDownloadThread>(host, MakeTransferJob(ctx, categories), host.StoredUsage()));
}

}  // namespace parlo
