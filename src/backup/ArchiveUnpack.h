#pragma once
// Unpacking a checked archive listing into a folder, on several threads for large archives.
#include <atomic>
#include <string>

#include "backup/ArchiveListing.h"
#include "base/Result.h"

namespace parlo {

enum class UnpackCode {
    Done = 0,
    Damaged = -1,      // a damaged local header or data, a size or CRC that does not match
    Unreadable = -2,   // the archive cannot be reopened or read
    WriteFailed = -3,  // the target refused a folder or a file, or the disk a write
    Stopped = -4,      // the stop flag was raised
    Failed = -5,       // the system refused something else (a thread)
};

// Unpacks the listed entries below `targetRoot` (an existing, private folder), never following
// a symbolic link, restoring times and the read-only attribute. Several threads for large
// archives, and a large entry inflates on one while another checks its CRC and writes it; the
// result equals a one-thread unpack. What was written on a failure stays for the caller to
// remove. A raised `stop` ends it too, looked at before each entry and between the blocks of a
// large one. The cause names the first entry that failed and why.
Result<UnpackCode> UnpackArchive(const std::string& archivePath, const ArchiveListing& listing,
                                 const std::string& targetRoot, unsigned threads,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace parlo
