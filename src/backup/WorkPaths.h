#pragma once
// The names below the game folder that the restore, its undo and the recovery of a killed run
// work with. Every work name is fixed (no process id, no counter), so that recovery finds
// whatever a killed run left behind.
#include <string>
#include <vector>

#include "backup/BackupCategory.h"
#include "backup/RestoreResult.h"

namespace parlo {

struct SarvoPaths {
    explicit SarvoPaths(const std::string& gameFolder);  // gameFolder ends with "/"
    std::string game;         // the game folder without its trailing "/"
    std::string sarvo, original, recent, temp;
    std::string work;         // Sarvo/Work: what a run holds aside on Sarvo's file system
    std::string trash;        // Sarvo/Trash: garbage only, emptied by the clean-up (Cleanup.h)
    std::string journal;      // Sarvo/restore.journal: the steps of the run in progress
    std::string lock;         // Sarvo/parlo.lock: held by whoever changes the category or work folders
    std::string cleanupLock;  // Sarvo/cleanup.lock: held by whoever empties the trash
    std::string unflushed;    // Sarvo/snapshots.unflushed: snapshots not yet written back (UnflushedSnapshots.h)
};

struct CategoryPaths {
    std::string current;       // the category folder, links the player made on the way followed
    std::string parent;        // the folder that holds it
    std::vector<std::string> missing;  // folders on the way to `parent` that do not exist yet, outermost first
    std::string staging;       // parent/.parlo-new-<short>: the new folder until it takes its place
    std::string currentAside;  // parent/.parlo-old-<short>: the old folder after a copy across file systems
    std::string currentCopy;   // parent/.parlo-copy-<short>: a copy arriving from another file system
    std::string recent;        // Sarvo/Recent/<short>
    std::string original;      // Sarvo/Original/<short>
    std::string recentAside;   // Sarvo/Work/Recent-<short>: the previous rotation folder until the commit
    std::string workCopy;      // Sarvo/Work/Copy-<short>: a copy arriving on Sarvo's file system
    std::string swap;          // Sarvo/Work/Undo-<short>: the current folder in the middle of an undo
    std::string snapshotCopy;  // Sarvo/Work/Original-<short>: the snapshot until it is complete
};

// Finds the category folder with the spelling it has on disk, following the links the player
// made on the way (a Cache on another disk) as the backup does. FolderInTheWay for a file or a
// dangling link on the way, or a link that leads into Sarvo or above the game folder.
RestoreResult ResolveCategoryPaths(const SarvoPaths& sarvo, const BackupCategory& category, CategoryPaths& paths);

}  // namespace parlo
