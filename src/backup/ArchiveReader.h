#pragma once
// Reading a category archive safely: the check of every entry name and the unpack into a folder.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/BackupCategory.h"

namespace parlo {

struct ArchiveEntry {
    std::string path;        // relative, "/"-separated, system code page, category folder first
    bool isFolder = false;
    uint64_t size = 0;       // uncompressed
    uint64_t position = 0;   // minizip file position: offset in the directory
    uint64_t offset = 0;     // minizip file position: entry number
    int64_t mtime = 0;       // seconds since the epoch
    bool readOnly = false;
    unsigned mode = 0;       // unix permission bits when the writer was a unix zip, else 0
};

struct ArchiveListing {
    std::vector<ArchiveEntry> entries;  // in directory order
    uint64_t totalSize = 0;
};

// Opens the archive and reads its directory. Each name is decoded (bit 11: UTF-8, else CP949),
// then must be relative, without "..", ".", empty components, backslashes or a drive letter, and
// lie inside the category folder (compared case-insensitively; the path returned starts with the
// category folder as the table spells it). A file may not also be a folder of another entry.
// False (and `error` set) when the archive is not acceptable.
bool ReadArchiveListing(const std::string& archivePath, const BackupCategory& category, ArchiveListing& listing,
                        std::string& error);

// Unpacks the listed entries below `targetRoot` (an existing, private folder), never following
// a symbolic link, restoring times and the read-only attribute. Several threads for large
// archives, and a large entry inflates on one while another checks its CRC and writes it; the
// result equals a one-thread unpack. False on any damaged entry, CRC mismatch or
// write failure (what was written stays for the caller to remove). A raised `stop` ends it
// too, looked at before each entry and between the blocks of a large one.
bool UnpackArchive(const std::string& archivePath, const ArchiveListing& listing, const std::string& targetRoot,
                   unsigned threads, std::string& error, const std::atomic<bool>* stop = nullptr);

}  // namespace parlo
