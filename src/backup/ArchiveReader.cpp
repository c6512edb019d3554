#include "backup/ArchiveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backup/ZipNames.h"
#include "platform/ProcessUmask.h"
#include "platform/WorkFolder.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/ConfinedFolder.h"
#include "platform/RunOnThreads.h"
#include "platform/WorkOrder.h"

namespace parlo {

namespace {

// Entry data is read from the file, inflated and written in 1 MiB blocks; minizip's reader seeks
// and reads 16 KiB at a time.
constexpr size_t kBlock = 1u << 20;
// An entry this large is inflated on its worker while a second thread checks its CRC and writes
// it; a few blocks in flight between them keep the memory bounded whatever the entry's size.
constexpr uint64_t kPipelineMinBytes = 4u << 20;
constexpr size_t kPipelineBlocks = 4;
// Below this much data one thread unpacks faster than several start.
constexpr uint64_t kParallelMinBytes = 4u << 20;

// minizip reads the directory and the local headers a few bytes at a time, seeking before each
// record; through stdio every seek costs a system call and a refill. This reader keeps a window
// of the file and serves seeks inside it from memory.
class WindowedFile {
public:
    static constexpr size_t kWindow = 64u << 10;

    static voidpf Open(voidpf, const void* path, int mode) {
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !path) return nullptr;
        const int fd = OpenRegularFile(static_cast<const char*>(path));
        if (fd < 0) return nullptr;
        try {
            return new WindowedFile(fd);
        } catch (const std::bad_alloc&) {
            close(fd);
            return nullptr;
        }
    }
    static uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
        return static_cast<WindowedFile*>(stream)->ReadSome(static_cast<unsigned char*>(buf), size);
    }
    static uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<WindowedFile*>(stream)->pos_; }
    static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* f = static_cast<WindowedFile*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->pos_;
        else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->size_;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
        f->pos_ = base + offset;
        return 0;
    }
    static int Close(voidpf, voidpf stream) {
        delete static_cast<WindowedFile*>(stream);
        return 0;
    }
    static int Error(voidpf, voidpf stream) { return static_cast<WindowedFile*>(stream)->failed_ ? 1 : 0; }

    static zlib_filefunc64_def Functions() {
        zlib_filefunc64_def f{};
        f.zopen64_file = Open;
        f.zread_file = Read;
        f.zwrite_file = Write;
        f.ztell64_file = Tell;
        f.zseek64_file = Seek;
        f.zclose_file = Close;
        f.zerror_file = Error;
        return f;
    }

private:
    explicit WindowedFile(int fd) : fd_(fd), window_(new unsigned char[kWindow]) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    ~WindowedFile() { close(fd_); }

    uLong ReadSome(unsigned char* to, uLong size) {
        uLong done = 0;
        while (done < size) {
            if (pos_ >= start_ && pos_ < start_ + length_) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(start_ + length_ - pos_, size - done));
                std::memcpy(to + done, window_.get() + (pos_ - start_), n);
                pos_ += n;
                done += static_cast<uLong>(n);
                continue;
            }
            ssize_t n;
            do n = pread(fd_, window_.get(), kWindow, static_cast<off_t>(pos_));
            while (n < 0 && errno == EINTR);
            if (n < 0) failed_ = true;
            if (n <= 0) break;
            start_ = pos_;
            length_ = static_cast<size_t>(n);
        }
        return done;
    }

    int fd_;
    std::unique_ptr<unsigned char[]> window_;
    uint64_t size_ = 0, pos_ = 0, start_ = 0;
    size_t length_ = 0;
    bool failed_ = false;
};

unzFile OpenArchive(const std::string& path) {
    zlib_filefunc64_def functions = WindowedFile::Functions();
    return unzOpen2_64(path.c_str(), &functions);
}

std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find('/', start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

enum class NameCheck { File, Folder, Parent, Bad };

// Checks a decoded name against the category folder and gives the path to write.
NameCheck CheckName(const std::string& name, const BackupCategory& category, std::string& path) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return NameCheck::Bad;
    // A NUL or a control byte in a name is damage or an attack, never a player's file.
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7f) return NameCheck::Bad;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z')) return NameCheck::Bad;
    std::string_view body = name;
    bool folder = body.back() == '/';
    if (folder) body.remove_suffix(1);
    std::vector<std::string_view> parts = Split(body);
    for (std::string_view p : parts)
        if (p.empty() || p == "." || p == "..") return NameCheck::Bad;
    std::vector<std::string_view> base = Split(category.folder);
    size_t common = parts.size() < base.size() ? parts.size() : base.size();
    for (size_t i = 0; i < common; ++i)
        if (!EqualNoCase(parts[i], base[i])) return NameCheck::Bad;
    if (parts.size() < base.size()) return folder ? NameCheck::Parent : NameCheck::Bad;
    if (parts.size() == base.size() && !folder) return NameCheck::Bad;  // a file in place of the folder
    path = std::string(category.folder);
    for (size_t i = base.size(); i < parts.size(); ++i) {
        path += "/";
        path += parts[i];
    }
    return folder ? NameCheck::Folder : NameCheck::File;
}

// The modification time from the "UT" extra field when there is one, else the DOS time.
int64_t EntryTime(const std::vector<unsigned char>& extra, uint32_t dosDate) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        unsigned id = extra[i] | (extra[i + 1] << 8);
        unsigned len = extra[i + 2] | (extra[i + 3] << 8);
        if (i + 4 + len > extra.size()) break;
        if (id == 0x5455 && len >= 5 && (extra[i + 4] & 1)) {
            const unsigned char* p = &extra[i + 5];
            return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
        }
        i += 4 + len;
    }
    return FromDosDateTime(dosDate);
}

unsigned FileMode(const ArchiveEntry& e) {
    unsigned mode = e.mode != 0 ? (e.mode & 0777) | 0400 : 0644;
    if (e.readOnly) mode &= ~0222u;
    // The user's umask holds, and nothing that comes out of an archive is writable by others.
    return mode & ~(ProcessUmask() | 022u);
}

std::string ParentOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool ReadExactly(int fd, uint64_t at, size_t len, std::vector<unsigned char>& out) {
    out.resize(len);
    size_t have = 0;
    while (have < len) {
        ssize_t n = pread(fd, out.data() + have, len - have, static_cast<off_t>(at + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// Where each record of the central directory starts, found by walking the directory from the
// offset and over the size that the end record (or the zip64 end record) gives, the way minizip
// finds them: the 16-bit entry count of an archive without a zip64 end record wraps past 65,535
// entries, so it only has to agree modulo 65,536. Positions are minizip's: without the bytes
// that stand before the archive.
bool DirectoryRecords(const std::string& archivePath, std::vector<uint64_t>& positions, std::string& error) {
    constexpr uint32_t kEnd = 0x06054b50, kLocator = 0x07064b50, kEnd64 = 0x06064b50, kRecord = 0x02014b50;
    positions.clear();
    int fd = OpenRegularFile(archivePath);
    if (fd < 0) {
        error = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 22) {
        error = "not a ZIP archive";
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const uint64_t tailAt = fileSize > 65535 + 22 ? fileSize - (65535 + 22) : 0;
    std::vector<unsigned char> tail;
    if (!ReadExactly(fd, tailAt, static_cast<size_t>(fileSize - tailAt), tail)) {
        error = "cannot read the end record";
        return false;
    }
    // The end record nearest the end of the file, as minizip takes it.
    size_t end = tail.size() - 22 + 1;
    while (end-- > 0 && Le32(&tail[end]) != kEnd) {}
    if (end == static_cast<size_t>(-1)) {
        error = "no end record: not a ZIP archive";
        return false;
    }
    const unsigned char* e = &tail[end];
    uint64_t endPos = tailAt + end;
    uint64_t count = Le16(e + 10), size = Le32(e + 12), offset = Le32(e + 16);
    bool zip64 = false;
    if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != Le16(e + 10)) {
        error = "a multi-volume archive";
        return false;
    }
    std::vector<unsigned char> rec;
    if (endPos >= 20 && ReadExactly(fd, endPos - 20, 20, rec) && Le32(rec.data()) == kLocator) {
        const uint64_t at = Le64(rec.data() + 8);
        if (at + 56 > endPos || !ReadExactly(fd, at, 56, rec) || Le32(rec.data()) != kEnd64) {
            error = "damaged zip64 end record";
            return false;
        }
        count = Le64(rec.data() + 32);
        size = Le64(rec.data() + 40);
        offset = Le64(rec.data() + 48);
        endPos = at;
        zip64 = true;
    }
    if (offset + size < offset || offset + size > endPos) {
        error = "the central directory lies beyond the archive";
        return false;
    }
    const uint64_t shift = endPos - (offset + size);  // bytes before the archive (a self-extractor)
    std::vector<unsigned char> dir;
    if (!ReadExactly(fd, offset + shift, static_cast<size_t>(size), dir)) {
        error = "cannot read the central directory";
        return false;
    }
    // Where each entry's data lies: no two may share bytes, nor reach into the directory (the
    // defence against archives that unpack one stream many times over).
    struct Range {
        uint64_t from, to;
    };
    std::vector<Range> ranges;
    size_t p = 0;
    while (p < dir.size()) {
        if (dir.size() - p < 46 || Le32(&dir[p]) != kRecord) {
            error = "damaged central directory at record " + std::to_string(positions.size());
            return false;
        }
        const size_t len = 46 + Le16(&dir[p + 28]) + Le16(&dir[p + 30]) + Le16(&dir[p + 32]);
        if (len > dir.size() - p) {
            error = "central directory cut inside record " + std::to_string(positions.size());
            return false;
        }
        positions.push_back(offset + p);
        const uint64_t local = Le32(&dir[p + 42]), packed = Le32(&dir[p + 20]);
        if (local != 0xffffffffu && packed != 0xffffffffu)  // zip64 entries are refused by the listing
            ranges.push_back({local, local + 30 + Le16(&dir[p + 28]) + packed});
        p += len;
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].to > (i + 1 < ranges.size() ? ranges[i + 1].from : offset)) {
            error = "entries whose data overlap";
            return false;
        }
    const uint64_t records = positions.size();
    if (zip64 ? records != count : (records & 0xffff) != count) {
        error = "the end record counts " + std::to_string(count) + " entries, the central directory holds " +
                std::to_string(records);
        return false;
    }
    return true;
}

// The path of a file that is also a folder (a folder entry, or above another entry), or null.
// With "/" sorting before every other byte, all that lies below a path directly follows it, so
// neighbours tell; a set of every entry's parents would grow with the square of a deep name.
const std::string* FileAlsoFolder(const std::vector<ArchiveEntry>& entries) {
    std::vector<const ArchiveEntry*> sorted;
    sorted.reserve(entries.size());
    for (const ArchiveEntry& e : entries) sorted.push_back(&e);
    auto rank = [](unsigned char c) { return c == '/' ? 0 : static_cast<int>(c); };
    std::sort(sorted.begin(), sorted.end(), [&](const ArchiveEntry* a, const ArchiveEntry* b) {
        return std::lexicographical_compare(a->path.begin(), a->path.end(), b->path.begin(), b->path.end(),
                                            [&](unsigned char x, unsigned char y) { return rank(x) < rank(y); });
    });
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        const ArchiveEntry &a = *sorted[i], &b = *sorted[i + 1];
        if (a.path == b.path && a.isFolder != b.isFolder) return &a.path;
        if (!a.isFolder && b.path.size() > a.path.size() && b.path[a.path.size()] == '/' &&
            b.path.compare(0, a.path.size(), a.path) == 0)
            return &a.path;
    }
    return nullptr;
}

}  // namespace

bool ReadArchiveListing(const std::string& archivePath, const BackupCategory& category, ArchiveListing& listing,
                        std::string& error) {
    listing = {};
    unzFile uf = OpenArchive(archivePath);
    if (!uf) {
        error = "not a readable ZIP archive";
        return false;
    }
    // The directory is walked by its own offset and size, never by the 16-bit count.
    std::vector<uint64_t> positions;
    if (!DirectoryRecords(archivePath, positions, error)) {
        unzClose(uf);
        return false;
    }
    bool ok = true;
    for (size_t index = 0; ok && index < positions.size(); ++index) {
        unz64_file_pos pos{positions[index], index};
        unz_file_info64 info;
        if (unzGoToFilePos64(uf, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = "unreadable directory";
            ok = false;
            break;
        }
        std::string raw(info.size_filename, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(uf, &info, raw.data(), static_cast<uLong>(raw.size()), extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            error = "unreadable directory";
            ok = false;
            break;
        }
        std::string name, path;
        // Info-ZIP's zip on Unix stores the locale's UTF-8 names without the flag; take such a
        // name as UTF-8 when it is valid UTF-8, any other unflagged name as CP949.
        bool utf8 = (info.flag & kUtf8NameFlag) != 0 ||
                    ((info.version >> 8) == 3 && ConvertCodePage(raw, "UTF-8", "UTF-8").has_value());
        if (!DecodeEntryName(raw, utf8, name)) {
            error = "undecodable entry name";
            ok = false;
            break;
        }
        NameCheck check = CheckName(name, category, path);
        if (check == NameCheck::Bad) {
            error = "entry outside its category folder: " + name;
            ok = false;
            break;
        }
        // minizip 1.1 misreads zip64 sizes and offsets on 64-bit systems: refuse them.
        if (info.uncompressed_size >= 0xffffffffu || info.compressed_size >= 0xffffffffu) {
            error = "entry of 4 GiB or more: " + name;
            ok = false;
            break;
        }
        if ((info.flag & 1) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
            error = "encrypted or unsupported entry: " + name;
            ok = false;
            break;
        }
        if (check != NameCheck::Parent) {
            ArchiveEntry e;
            e.path = path;
            e.isFolder = check == NameCheck::Folder;
            e.size = info.uncompressed_size;
            e.position = pos.pos_in_zip_directory;
            e.offset = pos.num_of_file;
            e.mtime = EntryTime(extra, static_cast<uint32_t>(info.dosDate));
            e.readOnly = (info.external_fa & kDosReadOnly) != 0;
            if ((info.version >> 8) == 3) {  // written on Unix: permission bits in the high half
                unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
                if ((mode & 0170000) == 0120000) mode = 0;  // a stored link becomes a plain file
                e.mode = mode & 0777;
                if (e.mode != 0 && (e.mode & 0200) == 0) e.readOnly = true;
            }
            if (!e.isFolder) listing.totalSize += e.size;
            listing.entries.push_back(std::move(e));
        }
    }
    if (ok && listing.entries.empty()) {
        error = "nothing inside " + std::string(category.folder);
        ok = false;
    }
    if (ok) {
        if (const std::string* f = FileAlsoFolder(listing.entries)) {
            error = "a file is also a folder: " + *f;
            ok = false;
        }
    }
    unzClose(uf);
    if (!ok) listing = {};
    return ok;
}

namespace {

// One worker's means of reading entries: minizip for the local header check, then the entry's
// data read straight from the file and inflated: an entry that fits one block at once with
// libdeflate, a larger one block by block with zlib.
class EntryReader {
public:
    explicit EntryReader(const std::string& archivePath)
        : uf_(OpenArchive(archivePath)), fd_(OpenRegularFile(archivePath)) {
        if (fd_ >= 0) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        zReady_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK;
        whole_ = libdeflate_alloc_decompressor();
    }
    ~EntryReader() {
        if (whole_) libdeflate_free_decompressor(whole_);
        if (zReady_) inflateEnd(&zs_);
        if (fd_ >= 0) close(fd_);
        if (uf_) unzClose(uf_);
    }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    bool ok() const { return uf_ && fd_ >= 0 && zReady_ && whole_; }

    // Whether the opened entry is inflated whole: deflated, at most one block, and with
    // compressed data that a sound encoder keeps near that size.
    bool Whole() const { return !stored_ && left_ <= kBlock && restIn_ <= 2 * kBlock; }

    // Inflates the whole opened entry into `out` (kBlock bytes) and checks its size and CRC: the
    // count, or -1 with failure() set.
    long InflateWhole(unsigned char* out) {
        input_.resize(static_cast<size_t>(restIn_));
        if (!ReadAt(input_.data(), input_.size())) return Fail("cannot read the archive");
        size_t got = 0;
        const libdeflate_result r = libdeflate_deflate_decompress(whole_, input_.data(), input_.size(), out,
                                                                  static_cast<size_t>(left_), &got);
        // Room for exactly the declared size: a stream that holds more does not fit.
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return Fail("more data than its declared size");
        if (r != LIBDEFLATE_SUCCESS) return Fail("damaged data");
        if (got != left_) return Fail("less data than its declared size");
        if (libdeflate_crc32(0, out, got) != crc_) return Fail("CRC mismatch");
        left_ = 0;
        return static_cast<long>(got);
    }

    // Positions on the entry, checks its local header and takes its sizes, CRC and data offset
    // from the directory.
    bool Open(const ArchiveEntry& e) {
        unz64_file_pos pos{e.position, e.offset};
        unz_file_info64 info;
        if (unzGoToFilePos64(uf_, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(uf_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.uncompressed_size != e.size || unzOpenCurrentFile(uf_) != UNZ_OK) return false;
        dataAt_ = unzGetCurrentFileZStreamPos64(uf_);
        unzCloseCurrentFile(uf_);  // nothing read yet: no CRC verdict to lose
        stored_ = info.compression_method == 0;
        restIn_ = info.compressed_size;
        crc_ = info.crc;
        left_ = e.size;
        ended_ = false;
        zs_.avail_in = 0;
        return dataAt_ != 0 && (stored_ || inflateReset(&zs_) == Z_OK);
    }

    // Fills `out` (kBlock bytes) with the next data of the entry: the count, 0 at its end, -1 on
    // damaged data, a read failure or more data than the directory says.
    long Next(unsigned char* out) {
        size_t have = 0;
        while (have < kBlock && !ended_) {
            if (stored_) {
                if (restIn_ == 0) {
                    ended_ = true;
                    break;
                }
                size_t want = static_cast<size_t>(std::min<uint64_t>(restIn_, kBlock - have));
                if (!ReadAt(out + have, want)) return Fail("cannot read the archive");
                have += want;
                continue;
            }
            if (zs_.avail_in == 0 && restIn_ > 0) {
                size_t want = static_cast<size_t>(std::min<uint64_t>(restIn_, kBlock));
                if (!ReadAt(in_.get(), want)) return Fail("cannot read the archive");
                zs_.next_in = in_.get();
                zs_.avail_in = static_cast<uInt>(want);
            }
            zs_.next_out = out + have;
            zs_.avail_out = static_cast<uInt>(kBlock - have);
            int r = inflate(&zs_, Z_NO_FLUSH);
            have = kBlock - zs_.avail_out;
            if (r == Z_STREAM_END) ended_ = true;
            else if (r != Z_OK) return Fail("damaged data");  // or the data ends before the stream does
        }
        // An entry never writes more than its declared size: the block is refused before it is written.
        if (have > left_) return Fail("more data than its declared size");
        left_ -= have;
        return static_cast<long>(have);
    }
    // After Next gave 0: whether the entry had exactly its size and its CRC.
    bool Matches(uLong crc) {
        if (left_ == 0 && crc == crc_) return true;
        failure_ = left_ != 0 ? "less data than its declared size" : "CRC mismatch";
        return false;
    }
    // Why the last Next or Matches failed.
    const std::string& failure() const { return failure_; }

private:
    long Fail(const char* why) {
        failure_ = why;
        return -1;
    }
    bool ReadAt(unsigned char* to, size_t len) {
        while (len > 0) {
            ssize_t n = pread(fd_, to, len, static_cast<off_t>(dataAt_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            to += n;
            len -= static_cast<size_t>(n);
            dataAt_ += static_cast<uint64_t>(n);
            restIn_ -= static_cast<uint64_t>(n);
        }
        return true;
    }

    unzFile uf_;
    int fd_;
    z_stream zs_{};
    bool zReady_ = false;
    libdeflate_decompressor* whole_ = nullptr;
    std::vector<unsigned char> input_;
    std::unique_ptr<unsigned char[]> in_{new unsigned char[kBlock]};
    uint64_t dataAt_ = 0, restIn_ = 0, left_ = 0;
    uLong crc_ = 0;
    bool stored_ = false, ended_ = false;
    std::string failure_;
};

// Blocks handed from the inflating thread to the writing one, and back when written.
class BlockQueue {
public:
    BlockQueue() {
        for (size_t i = 0; i < kPipelineBlocks; ++i) {
            blocks_.emplace_back(new unsigned char[kBlock]);
            free_.push_back(blocks_.back().get());
        }
    }
    struct Block {
        unsigned char* data = nullptr;
        long len = 0;  // 0: the end of the entry; -1: the reader failed
    };
    // A free block for the reader, or null once the writer has given up.
    unsigned char* TakeFree() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return !free_.empty() || stopped_; });
        if (stopped_) return nullptr;
        unsigned char* b = free_.front();
        free_.pop_front();
        return b;
    }
    void Put(Block b) {
        std::lock_guard l(m_);
        full_.push_back(b);
        cv_.notify_all();
    }
    Block TakeFull() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return !full_.empty(); });
        Block b = full_.front();
        full_.pop_front();
        return b;
    }
    void GiveBack(unsigned char* b) {
        std::lock_guard l(m_);
        free_.push_back(b);
        cv_.notify_all();
    }
    void Stop() {
        std::lock_guard l(m_);
        stopped_ = true;
        cv_.notify_all();
    }
    void Reset() {  // between entries, with no thread using the queue
        free_.clear();
        full_.clear();
        for (auto& b : blocks_) free_.push_back(b.get());
        stopped_ = false;
    }

private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::deque<unsigned char*> free_;
    std::deque<Block> full_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

constexpr const char* kStopped = "stopped";

// Writes the opened entry into `out`: true when all of it was written and its size and CRC match.
bool CopyEntry(EntryReader& reader, ConfinedFolder::File& out, unsigned char* block, std::string& writeError,
               const std::atomic<bool>* stop) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        if (Stopped(stop)) {
            writeError = kStopped;
            return false;
        }
        long n = reader.Next(block);
        if (n < 0) return false;
        if (n == 0) return reader.Matches(crc);
        crc = crc32(crc, block, static_cast<uInt>(n));
        if (!out.Write(block, static_cast<size_t>(n))) {
            writeError = std::strerror(errno);
            return false;
        }
    }
}

// The same with the CRC and the writes on a second thread, overlapping the inflate.
bool CopyEntryPipelined(EntryReader& reader, ConfinedFolder::File& out, BlockQueue& queue, std::string& writeError,
                        const std::atomic<bool>* stop) {
    queue.Reset();
    uLong crc = crc32(0L, Z_NULL, 0);
    bool written = true;
    auto writeBlocks = [&] {
        for (;;) {
            BlockQueue::Block b = queue.TakeFull();
            if (b.len <= 0) {
                if (b.len < 0) written = false;
                return;
            }
            if (written) {
                crc = crc32(crc, b.data, static_cast<uInt>(b.len));
                if (!out.Write(b.data, static_cast<size_t>(b.len))) {
                    writeError = std::strerror(errno);
                    written = false;
                    queue.Stop();  // the reader ends at its next block
                }
            }
            queue.GiveBack(b.data);
        }
    };
    std::thread writer;
    try {
        writer = std::thread(writeBlocks);
    } catch (const std::system_error&) {
        // No second thread to be had: the entry is written here, through a block of the queue.
        return CopyEntry(reader, out, queue.TakeFree(), writeError, stop);
    }
    bool stopped = false;
    for (;;) {
        unsigned char* block = queue.TakeFree();
        if (!block || (stopped = Stopped(stop))) {
            queue.Put({nullptr, -1});
            break;
        }
        long n = reader.Next(block);
        queue.Put({block, n});
        if (n <= 0) break;
    }
    writer.join();
    if (stopped && writeError.empty()) writeError = kStopped;
    return written && !stopped && reader.Matches(crc);
}

}  // namespace

bool UnpackArchive(const std::string& archivePath, const ArchiveListing& listing, const std::string& targetRoot,
                   unsigned threads, std::string& error, const std::atomic<bool>* stop) {
    ConfinedFolder root(targetRoot);
    if (!root.ok()) {
        error = "target folder cannot be opened";
        return false;
    }
    // Folders first, on one thread, so that the file writers never race to create them.
    ConfinedFolder::FolderMaker maker(root);
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<size_t>> groups;  // entries writing the same file, in archive order
    std::vector<uint64_t> groupBytes;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const ArchiveEntry& e = listing.entries[i];
        std::string folder = e.isFolder ? e.path : ParentOf(e.path);
        if (!folder.empty() && made.insert(folder).second && !maker.Make(folder)) {
            error = "cannot create " + folder;
            return false;
        }
        if (e.isFolder) continue;
        auto [it, fresh] = groupOf.emplace(e.path, groups.size());
        if (fresh) {
            groups.emplace_back();
            groupBytes.push_back(0);
        }
        groups[it->second].push_back(i);
        groupBytes[it->second] += e.size;
    }

    unsigned n = listing.totalSize >= kParallelMinBytes ? threads : 1;
    if (n > groups.size()) n = static_cast<unsigned>(groups.size());
    // Files of a block or more first (on several threads), then the small ones in archive order.
    std::vector<size_t> groupIndexes(groups.size());
    for (size_t g = 0; g < groupIndexes.size(); ++g) groupIndexes[g] = g;
    WorkOrder order(std::move(groupIndexes), [&](size_t g) { return groupBytes[g]; },
                    n > 1 ? kBlock : UINT64_MAX, 16);

    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorMutex;
    auto work = [&] {
        EntryReader reader(archivePath);
        if (!reader.ok()) {
            failed = true;
            std::lock_guard l(errorMutex);
            if (firstError.empty()) firstError = "archive cannot be reopened";
            return;
        }
        std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
        std::unique_ptr<BlockQueue> queue;
        ConfinedFolder::ParentCache parents;
        WorkOrder::Taker taker(order);
        for (size_t g; !failed && taker.Next(g);) {
            for (size_t index : groups[g]) {
                const ArchiveEntry& e = listing.entries[index];
                std::string why;
                if (Stopped(stop)) {
                    failed = true;
                    std::lock_guard l(errorMutex);
                    if (firstError.empty()) firstError = kStopped;
                    break;
                }
                bool ok = reader.Open(e);
                if (!ok) why = "damaged local header";
                if (ok) {
                    ConfinedFolder::File out(root, e.path, &parents);
                    ok = out.ok();
                    if (!ok) why = std::string("cannot create: ") + std::strerror(errno);
                    std::string writeError;
                    if (ok && reader.Whole()) {
                        const long got = reader.InflateWhole(block.get());
                        ok = got >= 0;
                        if (ok && !(ok = out.Write(block.get(), static_cast<size_t>(got)))) writeError = std::strerror(errno);
                    } else if (ok && threads > 1 && e.size >= kPipelineMinBytes) {
                        if (!queue) queue = std::make_unique<BlockQueue>();
                        ok = CopyEntryPipelined(reader, out, *queue, writeError, stop);
                    } else if (ok) {
                        ok = CopyEntry(reader, out, block.get(), writeError, stop);
                    }
                    if (!ok && why.empty()) why = writeError.empty() ? reader.failure() : "cannot write: " + writeError;
                    if (ok && !(ok = out.Finish(e.mtime, FileMode(e)))) why = std::string("cannot finish: ") + std::strerror(errno);
                }
                if (!ok) {
                    failed = true;
                    std::lock_guard l(errorMutex);
                    if (firstError.empty()) firstError = Stopped(stop) ? kStopped : "cannot unpack " + e.path + ": " + why;
                    break;
                }
            }
        }
    };
    try {
        if (!groups.empty()) RunOnThreads(n, work);  // as many as can be started, this one among them
    } catch (const std::exception& e) {
        failed = true;
        if (firstError.empty()) firstError = e.what();
    }
    if (failed) error = firstError;
    return !failed;
}

}  // namespace parlo
