#pragma once
// Copying a folder tree on all cores. The folders are made first; then the files are spread over
// threads (as many as can be started, the calling one among them), the largest first, each
// cloned where the file system shares blocks (FICLONE), else copied inside the kernel
// (copy_file_range), else read and written. Times and permissions are kept, symbolic links below
// the root are copied as links (never followed), sockets, FIFOs and devices are left out. Each
// file's write-back starts as it is closed; a copy's names and data are on the disk when it is
// reported complete if asked (DataSync::Now).
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlo {

struct TreeEntry {
    enum class Kind { Folder, File, Link };
    std::string relative;  // "/"-separated below the root; a folder comes before what it holds
    Kind kind = Kind::File;
    uint64_t size = 0;
    unsigned mode = 0;  // permission bits
    int64_t mtimeSec = 0;
    long mtimeNsec = 0;
    std::string target;  // a link's target
};

struct TreeListing {
    std::vector<TreeEntry> entries;
    uint64_t bytes = 0;    // file data
    unsigned mode = 0755;  // the root's permission bits and time
    int64_t mtimeSec = 0;
    long mtimeNsec = 0;
    // The room a copy takes: file data in 4 KiB blocks and a block for each folder and link.
    uint64_t DiskBytes() const;
};

enum class CopyCode { Done = 0, Failed = -1 };

// Lists the tree below `root`, a folder or a link to one. Fails on a folder that cannot be read.
Result<CopyCode> ListTree(const std::string& root, TreeListing& listing);

// Now: every file's data and name has reached the disk when the copy is reported complete.
// Later: their write-back is under way; the caller waits for it (WaitForFileData, then one
// SyncWrittenTree) before it commits.
enum class DataSync { Now, Later };

// Copies what `listing` holds from `root` to `to`, which must not exist yet, with `threads`
// threads (0: one per core), and syncs `to` as `sync` says. On failure `to` holds a part of the
// copy, for the caller to remove.
Result<CopyCode> CopyListedTree(const std::string& root, const TreeListing& listing, const std::string& to,
                                unsigned threads, DataSync sync);

// Waits until the data of each file `relatives` names below `root`, whose write-back began as it
// was closed, has been written to the device: only these files, not everything dirty on the file
// system. Their names and sizes need a commit afterwards (SyncWrittenTree). False on a write error.
bool WaitForFileData(const std::string& root, const std::vector<std::string>& relatives);

}  // namespace parlo
