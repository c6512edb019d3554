#pragma once
// What a restore, an undo, a restore of the snapshot or a reset leaves for after its message, off
// the user's wait (the window on a background thread, parlo-cli in a child that goes on after the
// command has exited): what it replaced (the previous Sarvo/Recent folder, for one), renamed into
// Sarvo/Trash once the run had committed, is deleted. Everything a run wrote is on the disk before
// its message; Sarvo/Trash holds only what the journal has let go, which no later run needs. Its
// clean-up takes a lock of its own (Sarvo/cleanup.lock), never the game folder's, and the disk's
// idle class, so the next command neither waits for it nor queues behind its deletes. What an
// interrupted clean-up leaves is emptied by the next one, which every start begins.
#include <string>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

// Renames `path` into Sarvo/Trash under a name of its own. False when it cannot (another file
// system): the caller deletes it at once.
bool MoveToTrash(const SarvoPaths& sarvo, const std::string& path);

// Whether there is anything to clean up: anything in Sarvo/Trash.
bool CleanUpPending(const std::string& gameFolder);

// Deletes what Sarvo/Trash holds, including what arrives while it works. Busy when another
// clean-up works on the trash now (that one empties it); Done also when there was nothing.
RestoreResult CleanUp(const std::string& gameFolder);

// The clean-up on a thread of its own that nobody waits for (the window).
void CleanUpInBackground(const std::string& gameFolder);

// The clean-up in a child process that outlives this one (parlo-cli): it holds the clean-up
// lock from before this returns, has no terminal and no inherited output, and exits when done.
// Nothing happens when there is nothing to clean up or another clean-up holds the lock.
void CleanUpAfterExit(const std::string& gameFolder);

}  // namespace parlo
