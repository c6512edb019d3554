#pragma once
// One worker's means of reading the data of archive entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <unzip.h>
#include <zlib.h>

#include "backup/ArchiveUnpack.h"
#include "platform/PositionalFile.h"

namespace parlo {

// Entry data is read from the file, inflated and written in blocks of this size.
inline constexpr size_t kEntryBlock = 1u << 20;

// minizip checks the local header; then the entry's data is read straight from the file and
// inflated: an entry that fits one block at once with libdeflate, a larger one block by block
// with zlib. Its size and CRC are checked against the directory.
class EntryReader {
public:
    explicit EntryReader(const std::string& archivePath);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    bool ok() const { return uf_ && file_.ok() && zReady_ && whole_; }

    // Positions on the entry, checks its local header and takes its sizes, CRC and data offset
    // from the directory.
    bool Open(const ArchiveEntry& e);

    // Whether the opened entry is inflated whole: deflated, at most one block, and with
    // compressed data that a sound encoder keeps near that size.
    bool Whole() const { return !stored_ && left_ <= kEntryBlock && restIn_ <= 2 * kEntryBlock; }

    // Inflates the whole opened entry into `out` (kEntryBlock bytes) and checks its size and CRC:
    // the count, or -1 with failure() set.
    long InflateWhole(unsigned char* out);

    // Fills `out` (kEntryBlock bytes) with the next data of the entry: the count, 0 at its end,
    // -1 on damaged data, a read failure or more data than the directory says.
    long Next(unsigned char* out);
    // After Next gave 0: whether the entry had exactly its size and its CRC.
    bool Matches(uLong crc);
    // Why the last Next, InflateWhole or Matches failed.
    const Result<UnpackCode>& failure() const { return failure_; }

private:
    long Fail(UnpackCode code, const char* why);
    bool ReadAt(unsigned char* to, size_t len);

    unzFile uf_;
    PositionalFile file_;
    z_stream zs_{};
    bool zReady_ = false;
    libdeflate_decompressor* whole_ = nullptr;
    std::vector<unsigned char> input_;
    std::unique_ptr<unsigned char[]> in_{new unsigned char[kEntryBlock]};
    uint64_t dataAt_ = 0, restIn_ = 0, left_ = 0;
    uLong crc_ = 0;
    bool stored_ = false, ended_ = false;
    Result<UnpackCode> failure_;
};

}  // namespace parlo
