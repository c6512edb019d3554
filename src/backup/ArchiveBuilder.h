#pragma once
// Packs the chosen category folders into the temporary upload archives and checks their size.
// Every path is formed from the game folder (absolute, ending with "/"); the process's current
// directory is neither used nor changed. Nothing here shows a message: each step returns what
// happened, with the cause (the path and errno text, the entry name) for --verbose.
#include <atomic>
#include <cstdint>
#include <string>

#include "backup/BackupCategory.h"
#include "backup/UploadSelection.h"
#include "base/Result.h"

namespace parlo {

// An archive holds at most this many entries; the next add fails.
inline constexpr int kMaxArchiveEntries = 65535;

enum class BuildCode {
    Built,              // the archive (of the build: at least one) holds files
    Empty,              // the folder (of the build: every selected folder) gave no file
    NotCreated,         // an archive cannot be created
    NotAdded,           // a file cannot be added; the archive was closed
    NotAddedNorClosed,  // a file cannot be added, and closing the archive failed too
    NotFinished,        // the archive cannot be finished
    Cancelled,          // the stop flag was raised; no archive of the build is left
};

struct BuildOptions {
    unsigned threads = 0;  // compression threads; 0 = one per core
    // Raised from another thread, it ends the build within about one compressed chunk (1 MiB):
    // the archives of the build, partial and finished alike, are closed and deleted.
    const std::atomic<bool>* stop = nullptr;
};

// Builds the archive of each selected category in upload order, all on one pool of threads (the
// next archive's files are compressed while the one before is finished). A failure ends the build
// at once (later archives not created, archives written so far stay). Clears the selection of
// each category without files and deletes its empty archive. Cancelled leaves no archive of the
// chosen categories.
Result<BuildCode> BuildUploadArchives(const std::string& gameFolder, UploadSelection& selection,
                                      const BuildOptions& options = {});

// One category: every regular file below its folder, entry names relative to the game folder,
// depth-first in name order, symbolic links followed with loop protection, sockets, FIFOs and
// devices skipped. A file that deflate does not make smaller is stored (method 0); an empty file
// is deflated as ever. An empty archive stays on disk.
Result<BuildCode> BuildCategoryArchive(const std::string& gameFolder, const BackupCategory& category,
                                       const BuildOptions& options = {});

enum class SizeCode : int {
    Fits = 1,         // the upload may go on; equal to the limit is allowed
    OverLimit = 0,    // the 64-bit total exceeds the limit
    Unreadable = -1,  // a selected archive's size cannot be read
};

// Adds the sizes of the selected archives (in `total`, for the over-limit message).
Result<SizeCode> CheckUploadSize(const std::string& gameFolder, const UploadSelection& selection,
                                 int64_t maxUploadLimit, uint64_t& total);

}  // namespace parlo
