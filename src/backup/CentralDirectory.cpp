/*
 * Finds where the records of a ZIP archive's central directory start, working from the back of the
 * file. The end record is searched for in the tail, a zip64 end record replaces its numbers when a
 * locator stands right before it, and the directory they describe is read whole and walked record
 * by record. The walk also gathers the byte range of the entries' data for the overlap check at
 * the end. A refusal can leave `offsets` partly filled, so they count only with Done.
 */
#include "backup/CentralDirectory.h"

#include <algorithm>

#include "platform/PositionalFile.h"

namespace parlo {

namespace {

// Put together byte by byte, so neither the alignment of `p` nor the machine's byte order matters:
// 50 4b reads as 0x4b50.
uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool ReadExactly(const PositionalFile& file, uint64_t at, size_t len, std::vector<unsigned char>& out) {
    out.resize(len);
    return file.ReadFully(out.data(), len, at);
}

}  // namespace

Result<ListingCode> FindDirectoryRecords(const std::string& archivePath, std::vector<uint64_t>& offsets) {
    constexpr uint32_t kEnd = 0x06054b50, kLocator = 0x07064b50, kEnd64 = 0x06064b50, kRecord = 0x02014b50;
    offsets.clear();
    PositionalFile file;
    if (Result<PositionalCode> opened = file.Open(archivePath); !opened.Is(PositionalCode::Done))
        return {ListingCode::Unreadable, "cannot open: " + opened.cause};
    const std::optional<uint64_t> fileSize = file.Size();
    if (!fileSize || *fileSize < 22) return {ListingCode::NotZip, "not a ZIP archive"};
    // The end record is 22 bytes plus a comment of at most 65,535, so it cannot start earlier: a
    // file of 100,000 bytes is read from 34,443.
    const uint64_t tailAt = *fileSize > 65535 + 22 ? *fileSize - (65535 + 22) : 0;
    std::vector<unsigned char> tail;
    if (!ReadExactly(file, tailAt, static_cast<size_t>(*fileSize - tailAt), tail))
        return {ListingCode::Unreadable, "cannot read the end record"};
    // The end record nearest the end of the file, as minizip takes it.
    size_t end = tail.size() - 22 + 1;
    // Starts at the last place where 22 bytes still fit. Running out of places wraps `end` to the
    // largest size_t, tested next, while a match at the very first byte leaves 0.
    while (end-- > 0 && Le32(&tail[end]) != kEnd) {}
    if (end == static_cast<size_t>(-1)) return {ListingCode::NotZip, "no end record: not a ZIP archive"};
    const unsigned char* e = &tail[end];
    uint64_t endPos = tailAt + end;
    uint64_t count = Le16(e + 10), size = Le32(e + 12), offset = Le32(e + 16);
    bool zip64 = false;
    if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != Le16(e + 10))
        return {ListingCode::NotZip, "a multi-volume archive"};
    std::vector<unsigned char> rec;
    if (endPos >= 20 && ReadExactly(file, endPos - 20, 20, rec) && Le32(rec.data()) == kLocator) {
        const uint64_t at = Le64(rec.data() + 8);
        if (at + 56 > endPos || !ReadExactly(file, at, 56, rec) || Le32(rec.data()) != kEnd64)
            return {ListingCode::Damaged, "damaged zip64 end record"};
        count = Le64(rec.data() + 32);
        size = Le64(rec.data() + 40);
        offset = Le64(rec.data() + 48);
        // From here on the directory is measured against the start of the zip64 end record.
        endPos = at;
        zip64 = true;
    }
    if (offset + size < offset || offset + size > endPos)
        return {ListingCode::Damaged, "the central directory lies beyond the archive"};
    // With offset 500, size 60 and the end record at 660, 100 bytes stand in front and the
    // directory is read from 600. The check above keeps the difference from wrapping.
    const uint64_t shift = endPos - (offset + size);  // bytes before the archive (a self-extractor)
    std::vector<unsigned char> dir;
    if (!ReadExactly(file, offset + shift, static_cast<size_t>(size), dir))
        return {ListingCode::Unreadable, "cannot read the central directory"};
    // Where each entry's data lies: no two may share bytes, nor reach into the directory (the
    // defence against archives that unpack one stream many times over).
    struct Range {
        uint64_t from, to;
    };
    std::vector<Range> ranges;
    size_t p = 0;
    while (p < dir.size()) {
        if (dir.size() - p < 46 || Le32(&dir[p]) != kRecord)
            return {ListingCode::Damaged, "damaged central directory at record " + std::to_string(offsets.size())};
        const size_t len = 46 + Le16(&dir[p + 28]) + Le16(&dir[p + 30]) + Le16(&dir[p + 32]);
        if (len > dir.size() - p)
            return {ListingCode::Damaged, "central directory cut inside record " + std::to_string(offsets.size())};
        offsets.push_back(offset + p);
        const uint64_t local = Le32(&dir[p + 42]), packed = Le32(&dir[p + 20]);
        // The fixed local header is 30 bytes: an entry at 0 with a 5-byte name and 100 packed
        // bytes reaches to 135, where the next may start.
        if (local != 0xffffffffu && packed != 0xffffffffu)  // zip64 entries are refused by the listing
            ranges.push_back({local, local + 30 + Le16(&dir[p + 28]) + packed});
        p += len;
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    // Sorted by start, comparing neighbours is enough; the last range is held against the
    // directory. Both sides leave out `shift`.
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].to > (i + 1 < ranges.size() ? ranges[i + 1].from : offset))
            return {ListingCode::Damaged, "entries whose data overlap"};
    const uint64_t records = offsets.size();
    // 70,000 records agree with a 16-bit count of 4,464; a zip64 count must match exactly.
    if (zip64 ? records != count : (records & 0xffff) != count)
        return {ListingCode::Damaged, "the end record counts " + std::to_string(count) +
                                          " entries, the central directory holds " + std::to_string(records)};
    return ListingCode::Done;
}

}  // namespace parlo
