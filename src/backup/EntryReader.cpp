/*
 * Delivers the uncompressed data of one archive entry at a time, with minizip used only to locate
 * it and a second handle to read it. Open sets the shared counters: dataAt_ is the next file
 * offset, restIn_ the compressed bytes still to read, left_ the declared bytes still to deliver.
 * After that either InflateWhole does everything in one call, or Next is repeated until it gives 0
 * and Matches gives the verdict. Buffers and decompressors are reused from entry to entry, so one
 * object cannot serve two threads at once.
 */
#include "backup/EntryReader.h"

#include <algorithm>

#include "backup/WindowedZip.h"

namespace parlo {

// A step that fails here is not reported; ok() must be asked before the first Open.
EntryReader::EntryReader(const std::string& archivePath) : uf_(OpenWindowedZip(archivePath)) {
    if (file_.Open(archivePath).Is(PositionalCode::Done)) file_.AdviseSequential();
    // Negative window bits select raw deflate, as zip entries carry no zlib header.
    zReady_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK;
    whole_ = libdeflate_alloc_decompressor();
}

EntryReader::~EntryReader() {
    if (whole_) libdeflate_free_decompressor(whole_);
    if (zReady_) inflateEnd(&zs_);
    if (uf_) unzClose(uf_);
}

// Call only while Whole() holds: `out` has room for one block, and left_ is passed on as its
// capacity.
long EntryReader::InflateWhole(unsigned char* out) {
    input_.resize(static_cast<size_t>(restIn_));
    if (!ReadAt(input_.data(), input_.size())) return Fail(UnpackCode::Unreadable, "cannot read the archive");
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(whole_, input_.data(), input_.size(), out, static_cast<size_t>(left_), &got);
    // Room for exactly the declared size: a stream that holds more does not fit.
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return Fail(UnpackCode::Damaged, "more data than its declared size");
    if (r != LIBDEFLATE_SUCCESS) return Fail(UnpackCode::Damaged, "damaged data");
    // Because `got` is passed, libdeflate reports success for a short output too, so the count
    // needs its own check.
    if (got != left_) return Fail(UnpackCode::Damaged, "less data than its declared size");
    if (libdeflate_crc32(0, out, got) != crc_) return Fail(UnpackCode::Damaged, "CRC mismatch");
    left_ = 0;
    return static_cast<long>(got);
}

// False leaves failure() unchanged, as no reason is recorded here.
bool EntryReader::Open(const ArchiveEntry& e) {
    unz64_file_pos pos{e.directoryOffset, e.entryNumber};
    unz_file_info64 info;
    if (unzGoToFilePos64(uf_, &pos) != UNZ_OK ||
        unzGetCurrentFileInfo64(uf_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (info.uncompressed_size != e.size || unzOpenCurrentFile(uf_) != UNZ_OK) return false;
    // The offset is known only while minizip has the entry open, hence between opening and
    // closing.
    dataAt_ = unzGetCurrentFileZStreamPos64(uf_);
    unzCloseCurrentFile(uf_);  // nothing read yet: no CRC verdict to lose
    stored_ = info.compression_method == 0;
    restIn_ = info.compressed_size;
    crc_ = info.crc;
    left_ = e.size;
    ended_ = false;
    // Drops input left over from an entry that was not read to its end; it would otherwise be fed
    // to this one.
    zs_.avail_in = 0;
    return dataAt_ != 0 && (stored_ || inflateReset(&zs_) == Z_OK);
}

long EntryReader::Next(unsigned char* out) {
    size_t have = 0;
    // Keeps going until the block is full or the entry ends: 2.5 blocks of data come as 1, 1, 0.5
    // and then 0.
    while (have < kEntryBlock && !ended_) {
        if (stored_) {
            if (restIn_ == 0) {
                ended_ = true;
                break;
            }
            size_t want = static_cast<size_t>(std::min<uint64_t>(restIn_, kEntryBlock - have));
            if (!ReadAt(out + have, want)) return Fail(UnpackCode::Unreadable, "cannot read the archive");
            have += want;
            continue;
        }
        // With no input left to read, inflate is still called, since it may hold output back; if
        // it can make no progress, its Z_BUF_ERROR ends the loop below.
        if (zs_.avail_in == 0 && restIn_ > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(restIn_, kEntryBlock));
            if (!ReadAt(in_.get(), want)) return Fail(UnpackCode::Unreadable, "cannot read the archive");
            zs_.next_in = in_.get();
            zs_.avail_in = static_cast<uInt>(want);
        }
        zs_.next_out = out + have;
        zs_.avail_out = static_cast<uInt>(kEntryBlock - have);
        int r = inflate(&zs_, Z_NO_FLUSH);
        have = kEntryBlock - zs_.avail_out;
        if (r == Z_STREAM_END)
            ended_ = true;
        else if (r != Z_OK)
            return Fail(UnpackCode::Damaged, "damaged data");  // or the data ends before the stream does
    }
    // An entry never writes more than its declared size: the block is refused before it is written.
    if (have > left_) return Fail(UnpackCode::Damaged, "more data than its declared size");
    // Unsigned, so the check above must come first or this would wrap.
    left_ -= have;
    return static_cast<long>(have);
}

// `crc` is the caller's, taken over the blocks that Next returned.
bool EntryReader::Matches(uLong crc) {
    if (left_ == 0 && crc == crc_) return true;
    failure_ = {UnpackCode::Damaged, left_ != 0 ? "less data than its declared size" : "CRC mismatch"};
    return false;
}

long EntryReader::Fail(UnpackCode code, const char* why) {
    failure_ = {code, why};
    return -1;
}

bool EntryReader::ReadAt(unsigned char* to, size_t len) {
    // The counters move only after a complete read.
    if (!file_.ReadFully(to, len, dataAt_)) return false;
    dataAt_ += len;
    restIn_ -= len;
    return true;
}

}  // namespace parlo
