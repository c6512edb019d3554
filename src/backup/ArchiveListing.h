#pragma once
// What a category archive holds, read from its central directory and checked entry by entry
// before anything is written.
#include <cstdint>
#include <string>
#include <vector>

#include "backup/BackupCategory.h"
#include "base/Result.h"

namespace parlo {

struct ArchiveEntry {
    std::string path;  // relative, "/"-separated, system code page, category folder first
    bool isFolder = false;
    uint64_t size = 0;             // uncompressed
    uint64_t directoryOffset = 0;  // where its record lies in the central directory (as minizip counts)
    uint64_t entryNumber = 0;      // its place in the central directory, from 0
    int64_t mtime = 0;             // seconds since the epoch
    bool readOnly = false;
    unsigned mode = 0;  // unix permission bits when the writer was a unix zip, else 0
};

struct ArchiveListing {
    std::vector<ArchiveEntry> entries;  // in directory order
    uint64_t totalSize = 0;
};

enum class ListingCode {
    Done = 0,
    Unreadable = -1,   // the file cannot be opened or read
    NotZip = -2,       // no end record, too short, or a multi-volume archive
    Damaged = -3,      // the directory or its records do not hold together, or entries overlap
    NameRefused = -4,  // a name that cannot be decoded, lies outside the category or is file and folder
    Unsupported = -5,  // encrypted, an unknown method, or 4 GiB or more
    Empty = -6,        // nothing inside the category folder
};

// Opens the archive and reads its directory. Each name is decoded (bit 11: UTF-8, else CP949)
// and checked (EntryNames.h); a file may not also be a folder of another entry. The cause says
// why an archive is refused; `listing` is empty then.
Result<ListingCode> ReadArchiveListing(const std::string& archivePath, const BackupCategory& category,
                                       ArchiveListing& listing);

}  // namespace parlo
