#include "backup/ArchiveBuilder.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/WorkLayout.h"
#include "backup/ZipNames.h"
#include "platform/CoreCount.h"
#include "platform/FileHandle.h"
#include "platform/TreeWalk.h"
#include "platform/WorkFolder.h"

namespace parlo {

namespace {

// Large files are cut into chunks that are deflated independently, each primed with the 32 KiB
// before it, and joined with sync flushes: the stream is one valid deflate stream, the bytes do
// not depend on the number of threads, and no more than a window of chunks is held in memory.
constexpr uint64_t kChunkSize = 1u << 20;
constexpr uint64_t kDictSize = 32768;
// A file that fits one chunk needs neither a preset dictionary nor a sync flush, so libdeflate
// takes it: about 1.7 times faster than zlib's default level at the same size (level 6 of
// libdeflate is within 0.3 % of zlib's level 6 on game folders).
constexpr int kWholeFileLevel = 6;
// The restore's reader (minizip 1.1) cannot read zip64 sizes, so a file whose stored data could
// reach 4 GiB fails to add rather than giving an archive that cannot be put back.
constexpr uint64_t kMaxEntrySize = 0xf0000000ull;
// Whether a file of several chunks is deflated or stored is told by the compressed sizes of its
// first chunks: exactly for a file of up to this many chunks, from this sample for a larger one.
// The count is fixed, so the archive does not depend on the number of threads.
constexpr uint64_t kDecideChunks = 32;

struct PlannedFile {
    std::string path;    // absolute, for reading
    std::string stored;  // entry name as written
    bool utf8 = false;
    WalkedFile info;
};

// One archive of the build: its files in walk order and what stops it early.
struct PlannedArchive {
    const BackupCategory* category = nullptr;
    std::string path;
    std::string walkError;  // the folder could not be listed: nothing is added
    std::vector<PlannedFile> files;
    std::string refused;  // why the file after the last planned one cannot be added
};

struct Chunk {
    size_t archive;
    size_t file;
    size_t fileId;  // over all archives of the build
    size_t job;
    uint64_t offset;
    uint64_t length;
    bool first;
    bool last;
};

struct ChunkResult {
    std::vector<unsigned char> data;
    uLong crc = 0;
    bool ok = false;
    bool raw = false;   // data holds the file's own bytes: deflate did not make them smaller
    std::string error;  // why it failed
};

class ChunkCompressor {
public:
    ChunkCompressor() : whole_(libdeflate_alloc_compressor(kWholeFileLevel)) {
        std::memset(&zs_, 0, sizeof zs_);
        ready_ =
            whole_ && deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ChunkCompressor() {
        if (ready_) deflateEnd(&zs_);
        if (whole_) libdeflate_free_compressor(whole_);
    }
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    // `rawOnly`: the file is stored, so the chunk is only read.
    void Run(const PlannedFile& file, const Chunk& chunk, bool rawOnly, ChunkResult& out) {
        out.ok = false;
        out.raw = false;
        out.data.clear();
        out.error = "cannot compress " + file.path;
        if (!ready_) return;
        const uint64_t dict = rawOnly ? 0 : std::min(chunk.offset, kDictSize);
        const uint64_t want = dict + chunk.length;
        input_.resize(want);
        if (want > 0) {
            FileHandle in = OpenFile(file.path, "rb");
            if (!in) {
                out.error = ErrnoCause("cannot read", file.path);
                return;
            }
            errno = 0;
            const bool read = fseeko(in.get(), static_cast<off_t>(chunk.offset - dict), SEEK_SET) == 0 &&
                              std::fread(input_.data(), 1, want, in.get()) == want;
            if (!read) {
                // A file that shrank while it was read cannot be stored consistently.
                out.error = errno != 0 ? ErrnoCause("cannot read", file.path) : file.path + " shrank while it was read";
                return;
            }
        }
        if (rawOnly) {
            out.crc = crc32(0L, input_.data(), static_cast<uInt>(chunk.length));
            out.data.assign(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(chunk.length));
            out.raw = out.ok = true;
            return;
        }
        if (chunk.first && chunk.last) {
            // The whole file in one piece: one raw deflate stream ending in a final block, or the
            // bytes themselves when that is no smaller (an empty file keeps its tiny stream).
            out.crc = libdeflate_crc32(0, input_.data(), static_cast<size_t>(chunk.length));
            scratch_.resize(libdeflate_deflate_compress_bound(whole_, static_cast<size_t>(chunk.length)));
            const size_t n = libdeflate_deflate_compress(whole_, input_.data(), static_cast<size_t>(chunk.length),
                                                         scratch_.data(), scratch_.size());
            if (n == 0) return;
            if (chunk.length > 0 && n >= chunk.length) {
                out.data.assign(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(chunk.length));
                out.raw = true;
            } else {
                out.data.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            out.ok = true;
            return;
        }
        if (deflateReset(&zs_) != Z_OK) return;
        if (dict > 0 && deflateSetDictionary(&zs_, input_.data(), static_cast<uInt>(dict)) != Z_OK) return;
        out.crc = crc32(0L, input_.data() + dict, static_cast<uInt>(chunk.length));
        scratch_.resize(deflateBound(&zs_, static_cast<uLong>(chunk.length)) + 64);
        zs_.next_in = input_.data() + dict;
        zs_.avail_in = static_cast<uInt>(chunk.length);
        zs_.next_out = scratch_.data();
        zs_.avail_out = static_cast<uInt>(scratch_.size());
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            int r = deflate(&zs_, flush);
            if (r == Z_STREAM_ERROR) return;
            if (chunk.last ? r == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out > 0)) break;
            if (zs_.avail_out == 0) {
                size_t used = scratch_.size();
                scratch_.resize(used * 2);
                zs_.next_out = scratch_.data() + used;
                zs_.avail_out = static_cast<uInt>(scratch_.size() - used);
            }
        }
        out.data.assign(scratch_.begin(), scratch_.end() - static_cast<std::ptrdiff_t>(zs_.avail_out));
        out.ok = true;
    }

private:
    libdeflate_compressor* whole_;
    z_stream zs_;
    bool ready_ = false;
    std::vector<unsigned char> input_;
    // Compressed here, then copied out at its size: what waits to be written holds no slack.
    std::vector<unsigned char> scratch_;
};

std::string CategoryFolderPath(const std::string& gameFolder, const BackupCategory& c) {
    return ResolveCaseInsensitive(gameFolder, std::string(c.folder));
}

// An open archive that is closed on every way out; Finish closes it normally and tells whether
// the central directory was written.
class OpenArchive {
public:
    // The file is made fresh (nothing planted under its name is written through) and minizip
    // writes to that very file.
    explicit OpenArchive(const std::string& path) : fd_(CreateFreshFile(path)) {
        if (fd_ < 0) return;
        zlib_filefunc64_def funcs;
        fill_fopen64_filefunc(&funcs);
        funcs.zopen64_file = &OpenMade;
        funcs.opaque = this;
        zf_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &funcs);
    }
    ~OpenArchive() {
        if (zf_) zipClose(zf_, nullptr);
        CloseDescriptor(fd_);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    zipFile get() const { return zf_; }
    bool Finish() {
        zipFile zf = zf_;
        zf_ = nullptr;
        return zf && zipClose(zf, nullptr) == ZIP_OK;
    }

private:
    static voidpf OpenMade(voidpf opaque, const void*, int) {
        return StreamOverCopy(static_cast<OpenArchive*>(opaque)->fd_, "wb");
    }
    int fd_ = -1;
    zipFile zf_ = nullptr;
};

// A failed add: the archive is closed as well, and a failing close is reported with it.
Result<BuildCode> FailAdd(OpenArchive& archive, const std::string& path, std::string cause) {
    if (!archive.Finish()) return {BuildCode::NotAddedNorClosed, cause + "; cannot finish " + path};
    return {BuildCode::NotAdded, std::move(cause)};
}

// Lists every regular file below the category's folder, entry names beginning with the category
// folder as the archive spells it. A name or size that cannot be stored ends the plan there.
PlannedArchive Plan(const std::string& gameFolder, const BackupCategory& category) {
    PlannedArchive plan;
    plan.category = &category;
    plan.path = TempArchivePath(gameFolder, category);
    if (const std::string clash = CaseVariantClash(gameFolder, std::string(category.folder)); !clash.empty()) {
        plan.walkError = "cannot add " + clash + ": the same folder under two spellings";
        return plan;
    }
    const std::string relativeFolder = CategoryFolderPath(gameFolder, category);
    const std::string entryPrefix(category.folder);
    std::vector<WalkedFile> walked;
    std::string error;
    switch (WalkFiles(gameFolder + relativeFolder, walked, error)) {
        case WalkResult::Missing: return plan;
        case WalkResult::Failed:  // a folder that cannot be read is not skipped
            plan.walkError = "cannot add " + gameFolder + relativeFolder + ": " + error;
            return plan;
        case WalkResult::Done: break;
    }
    plan.files.reserve(walked.size() < static_cast<size_t>(kMaxArchiveEntries) ? walked.size() : kMaxArchiveEntries);
    for (WalkedFile& w : walked) {
        const std::string entry = entryPrefix + "/" + w.relative;
        if (plan.files.size() == static_cast<size_t>(kMaxArchiveEntries)) {
            plan.refused =
                "cannot add " + entry + ": an archive holds at most " + std::to_string(kMaxArchiveEntries) + " files";
            break;
        }
        PlannedFile p;
        p.path = gameFolder + relativeFolder + "/" + w.relative;
        // A name the restore would refuse (a backslash reads as a separator on Windows) fails
        // here, visibly, rather than giving a backup that cannot be put back.
        if (w.relative.find('\\') != std::string::npos || !EncodeEntryName(entry, p.stored, p.utf8)) {
            plan.refused = "cannot add " + entry + ": the name cannot be stored";
            break;  // files before it are written, as with any failed add
        }
        if (w.size >= kMaxEntrySize) {
            plan.refused = "cannot add " + entry + ": the file is too large";
            break;
        }
        p.info = std::move(w);
        plan.files.push_back(std::move(p));
    }
    return plan;
}

// Writes the planned archives one after another, each in walk order, deflating on `threads`
// threads. All archives share one pool: the next archive's files are compressed while the last
// ones of the archive before are still being written, so no core idles between archives. Work
// is handed out in jobs of consecutive chunks (many small files or one large chunk) that never
// span two archives, and at most a window of jobs is in flight, which bounds the memory whatever
// the file sizes. The bytes written do not depend on the number of threads.
//
// A file that deflate does not make smaller is stored: a file of one chunk keeps the bytes it
// was compressed from; for a larger one the writer waits for the compressed sizes of its first
// chunks before it writes the entry, and a stored file's chunks are read again where they were
// compressed (the pool only reads the chunks it has not begun).
class ArchiveWriter {
public:
    ArchiveWriter(const std::vector<PlannedArchive>& archives, unsigned threads, const std::atomic<bool>* stop)
        : archives_(archives), threads_(threads), stop_(stop) {
        size_t fileId = 0;
        for (size_t a = 0; a < archives.size(); ++a) {
            const size_t firstJob = jobs_.size();
            uint64_t jobBytes = 0;
            const std::vector<PlannedFile>& files = archives[a].files;
            for (size_t i = 0; i < files.size(); ++i, ++fileId) {
                uint64_t size = files[i].info.size;
                uint64_t n = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
                for (uint64_t c = 0; c < n; ++c) {
                    uint64_t off = c * kChunkSize;
                    uint64_t len = size - off < kChunkSize ? size - off : kChunkSize;
                    if (jobs_.size() == firstJob || jobBytes + len > kChunkSize ||
                        jobs_.back().second - jobs_.back().first >= 256) {
                        jobs_.push_back({chunks_.size(), chunks_.size()});
                        jobBytes = 0;
                    }
                    chunks_.push_back({a, i, fileId, jobs_.size() - 1, off, len, c == 0, c + 1 == n});
                    ++jobs_.back().second;
                    jobBytes += len + 512;  // a file costs more than its bytes
                }
            }
            archiveJobs_.push_back({firstJob, jobs_.size()});
        }
        storedFile_.reset(new std::atomic<bool>[fileId]);
        for (size_t f = 0; f < fileId; ++f) storedFile_[f] = false;
        // Enough jobs ahead that a slow one does not idle the others, few enough to bound memory;
        // never fewer than the chunks that decide whether a large file is stored.
        window_ = std::max<size_t>(kDecideChunks, std::min<size_t>(static_cast<size_t>(threads_) * 4, 128));
        slots_.resize(window_);
    }
    ~ArchiveWriter() { StopPool(); }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Builds every archive in order; `results` gets one outcome per archive, up to and including
    // the first failure (the archives after it are not created).
    void Run(std::vector<Result<BuildCode>>& results) {
        if (threads_ > 1 && jobs_.size() > 1) StartPool();
        for (size_t a = 0; a < archives_.size(); ++a) {
            results.push_back(Write(a));
            if (!results.back().Is(BuildCode::Built) && !results.back().Is(BuildCode::Empty)) break;
        }
        StopPool();
    }

private:
    struct Slot {
        std::vector<ChunkResult> results;
        bool done = false;
    };

    bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    Result<BuildCode> Write(size_t a) {
        const PlannedArchive& plan = archives_[a];
        if (Stopped()) return {BuildCode::Cancelled, "stopped before " + plan.path};
        errno = 0;
        OpenArchive archive(plan.path);
        if (!archive.get()) return {BuildCode::NotCreated, ErrnoCause("cannot create", plan.path)};
        if (!plan.walkError.empty()) return FailAdd(archive, plan.path, plan.walkError);
        for (size_t j = archiveJobs_[a].first; j < archiveJobs_[a].second; ++j) {
            const std::vector<ChunkResult>& done = Compressed(j);
            for (size_t k = jobs_[j].first; k < jobs_[j].second; ++k) {
                // Checked between chunks, so that a large file ends the build as soon as a small one.
                if (Stopped()) return {BuildCode::Cancelled, "stopped while writing " + plan.path};
                if (chunks_[k].first && !chunks_[k].last) Decide(k);
                if (!Take(archive.get(), chunks_[k], done[k - jobs_[j].first])) {
                    if (Stopped()) return {BuildCode::Cancelled, "stopped while writing " + plan.path};
                    return FailAdd(archive, plan.path, error_ + " (" + plan.path + ")");
                }
            }
            Release(j);
        }
        if (!plan.refused.empty()) return FailAdd(archive, plan.path, plan.refused + " (" + plan.path + ")");
        if (!archive.Finish()) return {BuildCode::NotFinished, ErrnoCause("cannot finish", plan.path)};
        return plan.files.empty() ? BuildCode::Empty : BuildCode::Built;
    }

    // The compressed chunks of job j (not yet released, at most a window ahead of the last
    // released one): from the pool, or compressed here, in order, when there is none.
    const std::vector<ChunkResult>& Compressed(size_t j) {
        Slot& slot = slots_[j % window_];
        if (pool_.empty()) {
            for (; next_ <= j; ++next_) {
                Slot& s = slots_[next_ % window_];
                s.results.resize(jobs_[next_].second - jobs_[next_].first);
                Compress(serialCompressor_, next_, s);
                s.done = true;
            }
            return slot.results;
        }
        std::unique_lock lock(m_);
        doneCv_.wait(lock, [&] { return slot.done; });
        return slot.results;
    }

    // Job j is written: its slot takes a later job.
    void Release(size_t j) {
        slots_[j % window_].results.clear();  // the writer's until released
        {
            std::lock_guard lock(m_);
            slots_[j % window_].done = false;
            ++written_;
        }
        workCv_.notify_one();
    }

    // At the first chunk of a file of several: stored when its first chunks, deflated, come to
    // no less than their own size.
    void Decide(size_t first) {
        const Chunk& c = chunks_[first];
        const uint64_t size = archives_[c.archive].files[c.file].info.size;
        const uint64_t n = std::min<uint64_t>((size + kChunkSize - 1) / kChunkSize, kDecideChunks);
        uint64_t deflated = 0, own = 0;
        for (size_t k = first; k < first + n; ++k) {
            const ChunkResult& r = Compressed(chunks_[k].job)[k - jobs_[chunks_[k].job].first];
            if (!r.ok) return;  // the failure shows when that chunk is written
            deflated += r.data.size();
            own += chunks_[k].length;
        }
        if (deflated >= own) storedFile_[c.fileId] = true;
    }

    void StartPool() {
        const unsigned n = threads_ < jobs_.size() ? threads_ : static_cast<unsigned>(jobs_.size());
        try {
            for (unsigned i = 0; i < n; ++i) pool_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            StopPool();  // no thread to be had: the build runs on this one
        }
    }

    void StopPool() {
        {
            std::lock_guard lock(m_);
            poolStop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : pool_) t.join();
        pool_.clear();
    }

    void Compress(ChunkCompressor& compressor, size_t j, Slot& slot) {
        bool ok = true;
        for (size_t k = jobs_[j].first; k < jobs_[j].second; ++k) {
            ChunkResult& r = slot.results[k - jobs_[j].first];
            const Chunk& c = chunks_[k];
            if (ok && Stopped()) {
                r.ok = false;
                r.error = "stopped";
            } else if (ok) {
                // Past the deciding chunks of a file that is stored, compressing is wasted.
                const bool rawOnly = c.offset >= kDecideChunks * kChunkSize && storedFile_[c.fileId].load();
                compressor.Run(archives_[c.archive].files[c.file], c, rawOnly, r);
            } else {
                r.ok = false;
            }
            ok = r.ok;
        }
    }

    // Writes a compressed chunk, or notes why it is missing.
    bool Take(zipFile zf, const Chunk& c, const ChunkResult& r) {
        const std::string& entry = archives_[c.archive].files[c.file].stored;
        if (!r.ok) {
            error_ = "cannot add " + entry + ": " + r.error;
            return false;
        }
        readError_.clear();
        if (!WriteChunk(zf, c, r)) {
            error_ = "cannot add " + entry + ": " + (readError_.empty() ? "the archive cannot be written" : readError_);
            return false;
        }
        return true;
    }

    void Work() {
        ChunkCompressor compressor;
        for (;;) {
            size_t j;
            bool more;
            {
                std::unique_lock lock(m_);
                workCv_.wait(lock, [&] { return poolStop_ || (next_ < jobs_.size() && next_ < written_ + window_); });
                if (poolStop_ || next_ >= jobs_.size()) return;
                j = next_++;
                more = next_ < jobs_.size() && next_ < written_ + window_;
            }
            if (more) workCv_.notify_one();  // another thread can take the next job
            Slot& slot = slots_[j % window_];
            slot.results.resize(jobs_[j].second - jobs_[j].first);
            Compress(compressor, j, slot);
            {
                std::lock_guard lock(m_);
                slot.done = true;
            }
            doneCv_.notify_one();  // the writer is the one waiting
        }
    }

    // The chunk's own bytes, read again for a stored file whose chunk was compressed.
    bool ReadOwn(const PlannedFile& f, const Chunk& c, uLong& crc) {
        own_.resize(static_cast<size_t>(c.length));
        FileHandle in = OpenFile(f.path, "rb");
        errno = 0;
        if (!in || fseeko(in.get(), static_cast<off_t>(c.offset), SEEK_SET) != 0 ||
            std::fread(own_.data(), 1, own_.size(), in.get()) != own_.size()) {
            readError_ = errno != 0 ? ErrnoCause("cannot read", f.path) : f.path + " shrank while it was read";
            return false;
        }
        crc = crc32(0L, own_.data(), static_cast<uInt>(own_.size()));
        return true;
    }

    bool WriteChunk(zipFile zf, const Chunk& c, const ChunkResult& r) {
        const PlannedFile& f = archives_[c.archive].files[c.file];
        if (c.first) {
            entryStored_ = c.last ? r.raw : storedFile_[c.fileId].load();
            zip_fileinfo zi{};
            zi.dosDate = ToDosDateTime(f.info.mtime);
            zi.internal_fa = 0;
            zi.external_fa = kDosArchive | (f.info.readOnly ? kDosReadOnly : 0);
            const int zip64 = 0;  // sizes stay below kMaxEntrySize
            // Made by MS-DOS (0), raw data that was compressed (or kept) above.
            if (zipOpenNewFileInZip4_64(zf, f.stored.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                        entryStored_ ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0, f.utf8 ? kUtf8NameFlag : 0, zip64) != ZIP_OK)
                return false;
            crc_ = 0;
        }
        const std::vector<unsigned char>* data = &r.data;
        uLong crc = r.crc;
        if (entryStored_ && !r.raw) {
            if (!ReadOwn(f, c, crc)) return false;
            data = &own_;
        }
        if (!data->empty() && zipWriteInFileInZip(zf, data->data(), static_cast<unsigned>(data->size())) != ZIP_OK)
            return false;
        crc_ = c.first ? crc : crc32_combine(crc_, crc, static_cast<z_off_t>(c.length));
        if (c.last) return zipCloseFileInZipRaw64(zf, f.info.size, crc_) == ZIP_OK;
        return true;
    }

    const std::vector<PlannedArchive>& archives_;
    unsigned threads_;
    const std::atomic<bool>* stop_;
    std::string error_;
    std::string readError_;
    std::vector<Chunk> chunks_;
    std::vector<std::pair<size_t, size_t>> jobs_;         // chunk ranges
    std::vector<std::pair<size_t, size_t>> archiveJobs_;  // job ranges, one per archive
    std::unique_ptr<std::atomic<bool>[]> storedFile_;     // by file id: stored, set by the writer
    uLong crc_ = 0;
    bool entryStored_ = false;
    std::vector<unsigned char> own_;
    ChunkCompressor serialCompressor_;

    std::mutex m_;
    std::condition_variable workCv_, doneCv_;
    std::vector<std::thread> pool_;
    std::vector<Slot> slots_;
    size_t window_ = 1;
    size_t next_ = 0;
    size_t written_ = 0;
    bool poolStop_ = false;
};

bool Stopped(const BuildOptions& options) { return options.stop && options.stop->load(std::memory_order_relaxed); }

// Builds the planned archives; one result per archive up to the first failure. A cancelled build
// deletes every archive it planned, the partial one and the ones finished before it.
std::vector<Result<BuildCode>> BuildPlanned(const std::vector<PlannedArchive>& plans, const BuildOptions& options) {
    // Last time's archives (a download leaves them) are unlinked first and let go on a thread of
    // their own: freeing their blocks runs beside the compression instead of before it. Where an
    // open file cannot be unlinked, creating the archive replaces it as before.
    std::vector<FileHandle> replaced;
    for (const PlannedArchive& plan : plans) {
        FileHandle old = OpenFile(plan.path, "rb");
        if (old && std::remove(plan.path.c_str()) == 0) replaced.push_back(std::move(old));
    }
    std::jthread releaser;
    try {
        releaser = std::jthread([old = std::move(replaced)]() mutable { old.clear(); });
    } catch (const std::system_error&) {
        // No thread to be had: they are let go here, when the closure goes.
    }
    std::vector<Result<BuildCode>> results;
    ArchiveWriter writer(plans, ThreadsFor(options.threads), options.stop);
    writer.Run(results);
    if (!results.empty() && results.back().Is(BuildCode::Cancelled)) {
        std::error_code ec;
        for (const PlannedArchive& plan : plans) std::filesystem::remove(plan.path, ec);
    }
    return results;
}

}  // namespace

Result<BuildCode> BuildCategoryArchive(const std::string& gameFolder, const BackupCategory& category,
                                       const BuildOptions& options) {
    std::vector<PlannedArchive> plans;
    plans.push_back(Plan(gameFolder, category));
    return BuildPlanned(plans, options).front();
}

Result<BuildCode> BuildUploadArchives(const std::string& gameFolder, UploadSelection& selection,
                                      const BuildOptions& options) {
    std::vector<PlannedArchive> plans;
    for (const BackupCategory* c : kUploadOrder) {
        if (!selection.For(*c)) continue;
        if (Stopped(options)) {  // a walk can take long: none is begun once the flag is up
            for (const BackupCategory* d : kUploadOrder)
                if (selection.For(*d)) DeleteTempArchive(gameFolder, *d);
            return {BuildCode::Cancelled, "stopped before the walk of " + std::string(c->folder)};
        }
        plans.push_back(Plan(gameFolder, *c));
    }
    const std::vector<Result<BuildCode>> results = BuildPlanned(plans, options);
    bool built = false;
    for (size_t i = 0; i < results.size(); ++i) {
        const BackupCategory& c = *plans[i].category;
        if (results[i].Is(BuildCode::Empty)) {
            DeleteTempArchive(gameFolder, c);
            selection.For(c) = false;
        } else if (!results[i].Is(BuildCode::Built)) {
            return results[i];
        } else {
            built = true;
        }
    }
    return built ? BuildCode::Built : BuildCode::Empty;
}

Result<SizeCode> CheckUploadSize(const std::string& gameFolder, const UploadSelection& selection,
                                 int64_t maxUploadLimit, uint64_t& total) {
    // The order in which the sizes are read: Interface, WTF, Fonts, WDB.
    static constexpr const BackupCategory* kSizeOrder[] = {&kInterface, &kWtf, &kFonts, &kWdb};
    total = 0;
    for (const BackupCategory* c : kSizeOrder) {
        if (!selection.For(*c)) continue;
        const std::string path = TempArchivePath(gameFolder, *c);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) return {SizeCode::Unreadable, ErrnoCause("cannot read the size of", path, ec.value())};
        total += size;
    }
    const uint64_t limit = maxUploadLimit > 0 ? static_cast<uint64_t>(maxUploadLimit) : 0;
    if (total <= limit) return SizeCode::Fits;
    return {SizeCode::OverLimit,
            std::to_string(total) + " bytes of archives over a limit of " + std::to_string(limit) + " bytes"};
}

}  // namespace parlo
