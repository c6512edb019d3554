#pragma once
// Puts downloaded archives in place of the game's category folders, keeping the one-time
// snapshot (Sarvo/Original) and the folder as it was before the latest restore (Sarvo/Recent).
//
// Each archive is checked before anything is moved and unpacked into a private staging folder;
// only a complete unpack replaces the category folder. If any step fails, the category's current
// and rotation folders are left (or put back) exactly as they were.
#include <string>

#include "backup/BackupCategory.h"

namespace parlo {

struct RestoreOptions {
    unsigned threads = 0;  // unpack threads for large archives; 0 = one per core
};

// Snapshots, then each category of the byte in download order: check, unpack, rotate.
// 0 when done; negative at the first archive that cannot be applied (-1 + -index: -1 Fonts,
// -2 Interface, -3 WDB, -4 WTF). Earlier categories stay restored, later ones untouched.
int ApplyDownloads(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options = {});

// Copies each category folder that has no snapshot yet to its snapshot folder (all four).
void TakeSnapshots(const std::string& gameFolder);

// One category: 0 done, -1 the archive cannot be applied (nothing changed).
int RestoreCategory(const std::string& gameFolder, const BackupCategory& category,
                    const RestoreOptions& options = {});

// Checks the archive at `archivePath` as an archive of `category` and unpacks it below
// `targetRoot` (an existing folder), entries keeping their stored paths. True when every entry
// was unpacked; on false what was written below targetRoot is the caller's to remove.
bool ExtractArchive(const std::string& archivePath, const BackupCategory& category, const std::string& targetRoot,
                    const RestoreOptions& options = {});

}  // namespace parlo
