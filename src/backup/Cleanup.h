#pragma once
// What a restore, an undo or a restore of the snapshot replaced (the previous Sarvo/Recent
// folder, for one) is renamed into Sarvo/Trash when the run commits, and deleted off the user's
// wait: the window on a background thread, parlo-cli in a child that goes on after the command
// has exited. Sarvo/Trash holds garbage only, so its clean-up takes a lock of its own
// (Sarvo/cleanup.lock) and never the game folder's: the next command does not wait for it. What
// an interrupted clean-up leaves is emptied by the next one, which every start begins.
#include <string>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

// Renames `path` into Sarvo/Trash under a name of its own. False when it cannot (another file
// system): the caller deletes it at once.
bool MoveToTrash(const SarvoPaths& sarvo, const std::string& path);

// Whether Sarvo/Trash holds anything.
bool TrashPending(const std::string& gameFolder);

// Deletes what Sarvo/Trash holds, including what arrives while it works. Busy when another
// clean-up works on it now (that one empties it); Done also when there was nothing.
RestoreResult EmptyTrash(const std::string& gameFolder);

// The clean-up on a thread of its own that nobody waits for (the window).
void EmptyTrashInBackground(const std::string& gameFolder);

// The clean-up in a child process that outlives this one (parlo-cli): it holds the clean-up
// lock from before this returns, has no terminal and no inherited output, and exits when done.
// Nothing happens when the trash is empty or another clean-up holds it.
void EmptyTrashAfterExit(const std::string& gameFolder);

}  // namespace parlo
