#pragma once
// The names below the game folder that the restore, its undo and the recovery of a killed run
// work with. Every work name is fixed (no process id, no counter), so that recovery finds
// whatever a killed run left behind.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/BackupCategory.h"
#include "backup/RestoreResult.h"
#include "platform/WorkFolder.h"

namespace parlo {

// Sarvo is opened once, as a folder handle (a link at Sarvo itself is the player's choice and is
// followed; nothing below it is). Its paths below are spelled through that handle, so a name
// swapped underneath cannot redirect them (WorkFolder.h). A work folder that is a link, not a
// folder, not the user's, or (Work, Trash) not marked as Parlo's refuses the whole game folder,
// and so does a Sarvo that another game folder owns.
struct SarvoPaths {
    enum class Create { No, Yes };
    // gameFolder ends with "/". With Create::Yes a missing Sarvo is made (and marked as this game
    // folder's); with No a missing Sarvo leaves `present` false and the paths spelled by name.
    explicit SarvoPaths(const std::string& gameFolder, Create create = Create::No);
    RestoreResult status = RestoreCode::Done;  // WorkFolderRefused (the folder named) or WorkFolderFailed
    bool present = false;                      // Sarvo is open
    std::string game;                          // the game folder without its trailing "/"
    std::string sarvo, original, recent, temp;
    std::string work;                      // Sarvo/Work: what a run holds aside on Sarvo's file system
    std::string trash;                     // Sarvo/Trash: garbage only, emptied by the clean-up (Cleanup.h)
    std::string journal;                   // Sarvo/restore.journal: the steps of the run in progress
    std::string lock;                      // Sarvo/parlo.lock: held by whoever changes the category or work folders
    std::string cleanupLock;               // Sarvo/cleanup.lock: held by whoever empties the trash
    std::string shownSarvo;                // game + "/Sarvo": how Sarvo is named to the user
    std::shared_ptr<FolderHandle> handle;  // Sarvo's, when present

    // The path as the journal records it: relative to the game folder ("Sarvo/..." for the work
    // folders); empty when it lies neither below the game folder nor in Sarvo.
    std::string Relative(const std::string& path) const;
    // The path a recorded name stands for here; false when the name is not one a run of Parlo's
    // may touch (anything but the category folders, the names beside them and Sarvo's work folders).
    // Without `resolve` only whether it may be recorded is told (`path` is then spelled by name).
    bool FromRelative(const std::string& relative, std::string& path, bool resolve = true) const;
    // Makes Sarvo/Work or Sarvo/Trash (marked) when missing.
    RestoreResult MakeWorkFolder(const std::string& name) const;

private:
    void Open(Create create);
    mutable std::vector<std::pair<std::string, std::string>> roots_;  // real folder -> its relative name
    mutable std::string realGame_;
    mutable bool rootsMade_ = false;
};

struct CategoryPaths {
    std::string current;               // the category folder, links the player made on the way followed
    std::string parent;                // the folder that holds it
    std::vector<std::string> missing;  // folders on the way to `parent` that do not exist yet, outermost first
    std::string staging;               // parent/.parlo-new-<short>: the new folder until it takes its place
    std::string currentAside;          // parent/.parlo-old-<short>: the old folder after a copy across file systems
    std::string currentCopy;           // parent/.parlo-copy-<short>: a copy arriving from another file system
    std::string recent;                // Sarvo/Recent/<short>
    std::string original;              // Sarvo/Original/<short>
    std::string recentAside;           // Sarvo/Work/Recent-<short>: the previous rotation folder until the commit
    std::string workCopy;              // Sarvo/Work/Copy-<short>: a copy arriving on Sarvo's file system
    std::string swap;                  // Sarvo/Work/Undo-<short>: the current folder in the middle of an undo
    std::string snapshotCopy;          // Sarvo/Work/Original-<short>: the snapshot until it is complete
};

// Finds the category folder with the spelling it has on disk, following the links the player
// made on the way (a Cache on another disk) as the backup does. FolderInTheWay for a file or a
// dangling link on the way, or a link that leads into Sarvo or above the game folder.
RestoreResult ResolveCategoryPaths(const SarvoPaths& sarvo, const BackupCategory& category, CategoryPaths& paths);

}  // namespace parlo
