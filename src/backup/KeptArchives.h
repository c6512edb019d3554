#pragma once
// What this machine last sent to or fetched from the service, per category, so that a backup of
// an unchanged folder and a restore of an archive already here cost no transfer. The record lives
// in Sarvo/parlo.kept (replaced atomically); the archives it vouches for stay in Sarvo/Temp under
// their usual names. A missing, damaged or foreign record (another host or member) is an empty one:
// everything is sent and fetched.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "backup/BackupCategory.h"

namespace parlo {

// Which file an archive is: an archive rebuilt, downloaded again or put there by anyone else has
// another inode, time or size; the CRC of its bytes tells a changed content.
struct ArchiveIdentity {
    uint64_t size = 0;
    uint64_t inode = 0;
    int64_t mtimeNs = 0;
    uint32_t crc = 0;  // CRC-32 of the whole file
    bool operator==(const ArchiveIdentity&) const = default;
};

struct KeptEntry {
    std::string tree;                        // the folder's fingerprint when it was last sent; empty: unknown
    int64_t storedSize = -1;                 // the size the service reported for it then; -1: unknown
    std::string stamp;                       // the service's last-upload stamp then
    std::optional<ArchiveIdentity> archive;  // the archive kept in Sarvo/Temp
    std::string etag, lastModified;          // the validators of the download that brought it
    bool operator==(const KeptEntry&) const = default;
};

struct KeptRecord {
    std::string host, member;
    std::array<std::optional<KeptEntry>, kCategoryCount> entries;

    std::optional<KeptEntry>& For(const BackupCategory& c) { return entries[c.index]; }
    const std::optional<KeptEntry>& For(const BackupCategory& c) const { return entries[c.index]; }
    bool operator==(const KeptRecord&) const = default;
};

// The record of this game folder for `host` and `member`; empty when there is none that can be
// trusted.
KeptRecord ReadKeptRecord(const std::string& gameFolder, const std::string& host, const std::string& member);
// Replaces the record. False when it cannot be written (the old one then stays or is gone: both
// read as "send everything" for what changed since).
bool WriteKeptRecord(const std::string& gameFolder, const KeptRecord& record);

// A fingerprint of every entry the archive of `category` would hold (path, size, modification
// time, permission bits, in walk order); nothing when the folder cannot be walked.
std::optional<std::string> FingerprintCategory(const std::string& gameFolder, const BackupCategory& category);

// The identity of the file at `path` with `crc` (computed by the caller as it wrote or sent it);
// nothing when it is not a regular file.
std::optional<ArchiveIdentity> IdentifyArchive(const std::string& path, uint32_t crc);
// Whether the file at `path` still is `kept`: the same inode, size and time, and (read again) the
// same bytes.
bool IsKeptArchive(const std::string& path, const ArchiveIdentity& kept);

// CRC-32 continued over `size` bytes (start with 0).
uint32_t ContinueCrc(uint32_t crc, const void* data, size_t size);

// Deletes the temporary archives the record does not vouch for (left by a failed or cancelled
// run); the kept ones stay.
void DropUnkeptArchives(const std::string& gameFolder);

}  // namespace parlo
