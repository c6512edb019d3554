#include "backup/ArchiveBuilder.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/WorkFolders.h"
#include "backup/ZipNames.h"
#include "platform/CoreCount.h"
#include "platform/FileHandle.h"
#include "platform/TreeWalk.h"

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

struct PlannedFile {
    std::string path;    // absolute, for reading
    std::string stored;  // entry name as written
    bool utf8 = false;
    WalkedFile info;
};

struct Chunk {
    size_t file;
    uint64_t offset;
    uint64_t length;
    bool first;
    bool last;
};

struct ChunkResult {
    std::vector<unsigned char> data;
    uLong crc = 0;
    bool ok = false;
    bool done = false;
    std::string error;  // why it failed
};

class ChunkCompressor {
public:
    ChunkCompressor() : whole_(libdeflate_alloc_compressor(kWholeFileLevel)) {
        std::memset(&zs_, 0, sizeof zs_);
        ready_ = whole_ && deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ChunkCompressor() {
        if (ready_) deflateEnd(&zs_);
        if (whole_) libdeflate_free_compressor(whole_);
    }
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    void Run(const PlannedFile& file, const Chunk& chunk, ChunkResult& out) {
        out.ok = false;
        out.data.clear();
        out.error = "cannot compress " + file.path;
        if (!ready_) return;
        const uint64_t dict = chunk.offset < kDictSize ? chunk.offset : kDictSize;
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
        if (chunk.first && chunk.last) {
            // The whole file in one piece: one raw deflate stream ending in a final block.
            out.crc = libdeflate_crc32(0, input_.data(), static_cast<size_t>(chunk.length));
            out.data.resize(libdeflate_deflate_compress_bound(whole_, static_cast<size_t>(chunk.length)));
            const size_t n = libdeflate_deflate_compress(whole_, input_.data(), static_cast<size_t>(chunk.length),
                                                         out.data.data(), out.data.size());
            if (n == 0) return;
            out.data.resize(n);
            out.ok = true;
            return;
        }
        if (deflateReset(&zs_) != Z_OK) return;
        if (dict > 0 && deflateSetDictionary(&zs_, input_.data(), static_cast<uInt>(dict)) != Z_OK) return;
        out.crc = crc32(0L, input_.data() + dict, static_cast<uInt>(chunk.length));
        out.data.resize(deflateBound(&zs_, static_cast<uLong>(chunk.length)) + 64);
        zs_.next_in = input_.data() + dict;
        zs_.avail_in = static_cast<uInt>(chunk.length);
        zs_.next_out = out.data.data();
        zs_.avail_out = static_cast<uInt>(out.data.size());
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            int r = deflate(&zs_, flush);
            if (r == Z_STREAM_ERROR) return;
            if (chunk.last ? r == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out > 0)) break;
            if (zs_.avail_out == 0) {
                size_t used = out.data.size();
                out.data.resize(used * 2);
                zs_.next_out = out.data.data() + used;
                zs_.avail_out = static_cast<uInt>(out.data.size() - used);
            }
        }
        out.data.resize(out.data.size() - zs_.avail_out);
        out.ok = true;
    }

private:
    libdeflate_compressor* whole_;
    z_stream zs_;
    bool ready_ = false;
    std::vector<unsigned char> input_;
};

// Writes the planned files into the archive in plan order, deflating on `threads` threads.
// Work is handed out in jobs of consecutive chunks (many small files or one large chunk), and at
// most a window of jobs is in flight, which bounds the memory whatever the file sizes.
class ArchiveWriter {
public:
    ArchiveWriter(zipFile zf, const std::vector<PlannedFile>& files, unsigned threads)
        : zf_(zf), files_(files), threads_(threads) {
        uint64_t jobBytes = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            uint64_t size = files[i].info.size;
            uint64_t n = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
            for (uint64_t c = 0; c < n; ++c) {
                uint64_t off = c * kChunkSize;
                uint64_t len = size - off < kChunkSize ? size - off : kChunkSize;
                if (jobs_.empty() || jobBytes + len > kChunkSize || jobs_.back().second - jobs_.back().first >= 256) {
                    jobs_.push_back({chunks_.size(), chunks_.size()});
                    jobBytes = 0;
                }
                chunks_.push_back({i, off, len, c == 0, c + 1 == n});
                ++jobs_.back().second;
                jobBytes += len + 512;  // a file costs more than its bytes
            }
        }
    }

    // Why Run failed: the entry and what went wrong with it.
    const std::string& Error() const { return error_; }

    bool Run() {
        if (threads_ <= 1 || jobs_.size() < 2) return RunSerial();
        window_ = threads_ * 3;
        slots_.resize(window_);
        std::vector<std::thread> pool;
        unsigned n = threads_ < jobs_.size() ? threads_ : static_cast<unsigned>(jobs_.size());
        for (unsigned i = 0; i < n; ++i) pool.emplace_back([this] { Work(); });
        bool ok = true;
        for (size_t j = 0; j < jobs_.size() && ok; ++j) {
            Slot& slot = slots_[j % window_];
            {
                std::unique_lock lock(m_);
                doneCv_.wait(lock, [&] { return slot.done; });
            }
            for (size_t k = jobs_[j].first; k < jobs_[j].second && ok; ++k) {
                const ChunkResult& r = slot.results[k - jobs_[j].first];
                ok = Take(chunks_[k], r);
            }
            {
                std::lock_guard lock(m_);
                slot.done = false;
                ++written_;
            }
            workCv_.notify_one();
        }
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : pool) t.join();
        return ok;
    }

private:
    struct Slot {
        std::vector<ChunkResult> results;
        bool done = false;
    };

    bool RunSerial() {
        ChunkCompressor compressor;
        ChunkResult result;
        for (const Chunk& c : chunks_) {
            compressor.Run(files_[c.file], c, result);
            if (!Take(c, result)) return false;
        }
        return true;
    }

    // Writes a compressed chunk, or notes why it is missing.
    bool Take(const Chunk& c, const ChunkResult& r) {
        const std::string& entry = files_[c.file].stored;
        if (!r.ok) {
            error_ = "cannot add " + entry + ": " + r.error;
            return false;
        }
        if (!WriteChunk(c, r)) {
            error_ = "cannot add " + entry + ": the archive cannot be written";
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
                workCv_.wait(lock, [&] { return stop_ || (next_ < jobs_.size() && next_ < written_ + window_); });
                if (stop_ || next_ >= jobs_.size()) return;
                j = next_++;
                more = next_ < jobs_.size() && next_ < written_ + window_;
            }
            if (more) workCv_.notify_one();  // another thread can take the next job
            Slot& slot = slots_[j % window_];
            slot.results.resize(jobs_[j].second - jobs_[j].first);
            bool ok = true;
            for (size_t k = jobs_[j].first; k < jobs_[j].second; ++k) {
                ChunkResult& r = slot.results[k - jobs_[j].first];
                if (ok) compressor.Run(files_[chunks_[k].file], chunks_[k], r);
                else r.ok = false;
                ok = r.ok;
            }
            {
                std::lock_guard lock(m_);
                slot.done = true;
            }
            doneCv_.notify_one();
        }
    }

    bool WriteChunk(const Chunk& c, const ChunkResult& r) {
        const PlannedFile& f = files_[c.file];
        if (c.first) {
            zip_fileinfo zi{};
            zi.dosDate = ToDosDateTime(f.info.mtime);
            zi.internal_fa = 0;
            zi.external_fa = kDosArchive | (f.info.readOnly ? kDosReadOnly : 0);
            const int zip64 = 0;  // sizes stay below kMaxEntrySize
            // Made by MS-DOS (0), raw deflate data that was compressed above.
            if (zipOpenNewFileInZip4_64(zf_, f.stored.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                        f.utf8 ? kUtf8NameFlag : 0, zip64) != ZIP_OK)
                return false;
            crc_ = 0;
        }
        if (!r.data.empty() &&
            zipWriteInFileInZip(zf_, r.data.data(), static_cast<unsigned>(r.data.size())) != ZIP_OK)
            return false;
        crc_ = c.first ? r.crc : crc32_combine(crc_, r.crc, static_cast<z_off_t>(c.length));
        if (c.last) return zipCloseFileInZipRaw64(zf_, f.info.size, crc_) == ZIP_OK;
        return true;
    }

    zipFile zf_;
    const std::vector<PlannedFile>& files_;
    unsigned threads_;
    std::string error_;
    std::vector<Chunk> chunks_;
    std::vector<std::pair<size_t, size_t>> jobs_;  // chunk ranges
    uLong crc_ = 0;

    std::mutex m_;
    std::condition_variable workCv_, doneCv_;
    std::vector<Slot> slots_;
    size_t window_ = 1;
    size_t next_ = 0;
    size_t written_ = 0;
    bool stop_ = false;
};

std::string CategoryFolderPath(const std::string& gameFolder, const BackupCategory& c) {
    return ResolveCaseInsensitive(gameFolder, std::string(c.folder));
}

// An open archive that is closed on every way out; Finish closes it normally and tells whether
// the central directory was written.
class OpenArchive {
public:
    explicit OpenArchive(const std::string& path) : zf_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
    ~OpenArchive() {
        if (zf_) zipClose(zf_, nullptr);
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
    zipFile zf_;
};

// A failed add: the archive is closed as well, and a failing close is reported with it.
Result<BuildCode> FailAdd(OpenArchive& archive, const std::string& path, std::string cause) {
    if (!archive.Finish()) return {BuildCode::NotAddedNorClosed, cause + "; cannot finish " + path};
    return {BuildCode::NotAdded, std::move(cause)};
}

// Adds every regular file below gameFolder + relativeFolder, entry names beginning with
// `entryPrefix` (the category folder as the archive spells it). The number of files added.
Result<BuildCode> AddFolderTree(OpenArchive& archive, const std::string& archivePath, const std::string& gameFolder,
                                const std::string& relativeFolder, const std::string& entryPrefix,
                                const BuildOptions& options, size_t& added) {
    added = 0;
    std::vector<WalkedFile> walked;
    std::string error;
    switch (WalkFiles(gameFolder + relativeFolder, walked, error)) {
        case WalkResult::Missing: return BuildCode::Empty;
        case WalkResult::Failed:  // a folder that cannot be read is not skipped
            return FailAdd(archive, archivePath, "cannot add " + gameFolder + relativeFolder + ": " + error);
        case WalkResult::Done: break;
    }
    std::vector<PlannedFile> plan;
    plan.reserve(walked.size() < static_cast<size_t>(kMaxArchiveEntries) ? walked.size() : kMaxArchiveEntries);
    std::string refused;
    for (WalkedFile& w : walked) {
        const std::string entry = entryPrefix + "/" + w.relative;
        if (plan.size() == static_cast<size_t>(kMaxArchiveEntries)) {
            refused = "cannot add " + entry + ": an archive holds at most " + std::to_string(kMaxArchiveEntries) +
                      " files";
            break;
        }
        PlannedFile p;
        p.path = gameFolder + relativeFolder + "/" + w.relative;
        // A name the restore would refuse (a backslash reads as a separator on Windows) fails
        // here, visibly, rather than giving a backup that cannot be put back.
        if (w.relative.find('\\') != std::string::npos || !EncodeEntryName(entry, p.stored, p.utf8)) {
            refused = "cannot add " + entry + ": the name cannot be stored";
            break;  // files before it are written, as with any failed add
        }
        if (w.size >= kMaxEntrySize) {
            refused = "cannot add " + entry + ": the file is too large";
            break;
        }
        p.info = std::move(w);
        plan.push_back(std::move(p));
    }
    ArchiveWriter writer(archive.get(), plan, ThreadsFor(options.threads));
    if (!writer.Run()) return FailAdd(archive, archivePath, writer.Error() + " (" + archivePath + ")");
    if (!refused.empty()) return FailAdd(archive, archivePath, refused + " (" + archivePath + ")");
    added = plan.size();
    return added > 0 ? BuildCode::Built : BuildCode::Empty;
}

}  // namespace

std::string TempArchivePath(const std::string& gameFolder, const BackupCategory& category) {
    return gameFolder + kTempFolder + std::string(category.archiveName);
}

Result<BuildCode> BuildCategoryArchive(const std::string& gameFolder, const BackupCategory& category,
                                       const BuildOptions& options) {
    const std::string path = TempArchivePath(gameFolder, category);
    errno = 0;
    OpenArchive archive(path);
    if (!archive.get()) return {BuildCode::NotCreated, ErrnoCause("cannot create", path)};
    size_t added = 0;
    Result<BuildCode> r = AddFolderTree(archive, path, gameFolder, CategoryFolderPath(gameFolder, category),
                                        std::string(category.folder), options, added);
    if (!r.Is(BuildCode::Built) && !r.Is(BuildCode::Empty)) return r;
    if (!archive.Finish()) return {BuildCode::NotFinished, ErrnoCause("cannot finish", path)};
    return r;
}

Result<BuildCode> BuildUploadArchives(const std::string& gameFolder, UploadSelection& selection,
                                      const BuildOptions& options) {
    bool built = false;
    for (const BackupCategory* c : kUploadOrder) {
        if (!selection.For(*c)) continue;
        Result<BuildCode> r = BuildCategoryArchive(gameFolder, *c, options);
        if (r.Is(BuildCode::Empty)) {
            DeleteTempArchive(gameFolder, *c);
            selection.For(*c) = false;
        } else if (!r.Is(BuildCode::Built)) {
            return r;
        } else {
            built = true;
        }
    }
    return built ? BuildCode::Built : BuildCode::Empty;
}

void DeleteTempArchive(const std::string& gameFolder, const BackupCategory& category) {
    std::error_code ec;
    std::filesystem::remove(TempArchivePath(gameFolder, category), ec);
}

void DeleteTempArchives(const std::string& gameFolder) {
    for (const BackupCategory* c : kUploadOrder) DeleteTempArchive(gameFolder, *c);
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
    return {SizeCode::OverLimit, std::to_string(total) + " bytes of archives over a limit of " +
                                     std::to_string(limit) + " bytes"};
}

}  // namespace parlo
