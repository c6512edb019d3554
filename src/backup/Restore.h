#pragma once
// Puts downloaded archives in place of the game's category folders, keeping the one-time
// snapshot (Sarvo/Original) and the folder as it was before the latest restore (Sarvo/Recent).
//
// Every chosen archive is checked before anything on disk changes, and its declared size (with the
// snapshot's, when one will be taken) must fit, with a margin, on the file system it goes to. The snapshot of each category
// that has none yet is copied whole into Sarvo/Work and renamed into Sarvo/Original only when
// complete; a copy that fails stops the restore before any folder moves. Meanwhile each archive is
// unpacked into a staging folder beside its category folder; when both are over, the folders change
// places in one run of renames recorded in the journal (RestoreJournal.h): a kill or a power cut at any step is
// finished or undone by the next start's recovery (Recovery.h). The data and names of every file
// written are on the disk before the first rename, so a run that returns Done is on the disk. The game folder's lock keeps a
// second process out.
#include <string>

#include "backup/BackupCategory.h"
#include "backup/RestoreResult.h"

namespace parlo {

// Runs the recovery of a killed run, takes the snapshots, then restores each category of the byte
// in download order. Done when all are restored. When an archive is refused, there is no room
// (NoSpace), a folder is in the way or a snapshot cannot be taken, no category folder has changed; when an unpack fails later,
// that category's folders are as they were, the categories before it stay restored and the ones
// after it are untouched. The cause names the category, the file or entry and the system's error.
// A stop flag (RestoreOptions::stop) raised before the folders begin to change places gives
// Cancelled with the game folder as it was: what was staged, copied or made is gone again.
RestoreResult ApplyDownloads(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options = {});

// Puts back what the last restore of each chosen category replaced: the category folder and
// Sarvo/Recent/<category> change places, so a second undo gives the state back. NothingToUndo
// when no chosen category has a rotation folder; categories without one are left alone.
RestoreResult UndoLastRestore(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options = {});

// Puts back the one-time snapshot of each chosen category: a copy of Sarvo/Original/<category>
// takes the category folder's place, which goes to Sarvo/Recent first as a restore sends it
// (so an undo brings it back). NoOriginal when no chosen category has a snapshot. Both change
// every chosen category in one journaled run (all or none after a kill or a power cut), check
// the room they need first and hold the game folder's lock.
RestoreResult RestoreOriginal(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options = {});

// Removes the game's Fonts, Interface and WTF folders (the reset) by sending each to
// Sarvo/Recent, in one journaled run as a restore sends the folders it replaces, so that an undo
// brings them back. Done also when none of them exists.
RestoreResult ResetFolders(const std::string& gameFolder, const RestoreOptions& options = {});

// Whether an undo, or the snapshot's restore, of the chosen categories may find something to put
// back: read before the question, without the lock. True too when an interrupted run waits for
// its recovery (that may bring a folder back) or a folder cannot be resolved (the run says why).
bool MayUndo(const std::string& gameFolder, CategoryFlags flags);
bool MayRestoreOriginal(const std::string& gameFolder, CategoryFlags flags);

// Checks the archive at `archivePath` as an archive of `category` and unpacks it below
// `targetRoot` (an existing folder), entries keeping their stored paths. True when every entry
// was unpacked; on false what was written below targetRoot is the caller's to remove.
bool ExtractArchive(const std::string& archivePath, const BackupCategory& category, const std::string& targetRoot,
                    const RestoreOptions& options = {});

}  // namespace parlo
