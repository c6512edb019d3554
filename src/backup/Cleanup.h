#pragma once
// The work a restore, an undo or a restore of the snapshot leaves for after its message, off the
// user's wait (the window on a background thread, parlo-cli in a child that goes on after the
// command has exited):
// - The data of the files it wrote reaches the disk. The run itself commits only names and
//   metadata before its renames; a file it replaced is on the disk from before, in Sarvo/Recent.
// - What it replaced (the previous Sarvo/Recent folder, for one), renamed into Sarvo/Trash when
//   the run committed, is deleted. Sarvo/Trash holds garbage only, so its clean-up takes a lock of
//   its own (Sarvo/cleanup.lock) and never the game folder's: the next command does not wait for
//   it. What an interrupted clean-up leaves is emptied by the next one, which every start begins.
#include <string>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

// Renames `path` into Sarvo/Trash under a name of its own. False when it cannot (another file
// system): the caller deletes it at once.
bool MoveToTrash(const SarvoPaths& sarvo, const std::string& path);

// Notes a folder this process wrote new files below without waiting for their data.
void FlushLater(const std::string& folder);

// Whether a noted folder waits to be written back.
bool FlushPending();

// Whether there is anything to clean up: a noted folder, or anything in Sarvo/Trash.
bool CleanUpPending(const std::string& gameFolder);

// Writes back the noted folders (one syncfs for each file system), then deletes what Sarvo/Trash
// holds, including what arrives while it works. Busy when another clean-up works on the trash
// now (that one empties it); Done also when there was nothing.
RestoreResult CleanUp(const std::string& gameFolder);

// The clean-up on a thread of its own that nobody waits for (the window).
void CleanUpInBackground(const std::string& gameFolder);

// The clean-up in a child process that outlives this one (parlo-cli): it holds the clean-up
// lock from before this returns, has no terminal and no inherited output, and exits when done.
// Nothing happens when there is nothing to clean up; when another clean-up holds the lock, the
// child only writes back.
void CleanUpAfterExit(const std::string& gameFolder);

}  // namespace parlo
