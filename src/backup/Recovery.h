#pragma once
// Bringing a game folder back to a clean state after a kill or a power cut.
#include <string>

#include "backup/GameFolderLock.h"
#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

// Call when parlo or parlo-cli starts with a game folder, before anything else touches it
// (status too). Finishes or undoes the run a journal describes, so that each category folder is
// wholly the old one or wholly the new one and every file it replaced is in the category folder
// or in Sarvo/Recent; then removes every work folder an interrupted run (of this version or of
// an earlier one) left. Done also when there was nothing to do; Busy when another process works
// on the folder now (what is there is its own); Unfinished when a journal cannot be resolved
// (it stays, and the restore refuses to run until it can be).
RestoreResult RecoverGameFolder(const std::string& gameFolder, const RestoreOptions& options = {});

// Whether a run left something for RecoverGameFolder to finish (a journal), or Sarvo cannot be
// used: reading the category folders now could see a half-done run.
bool RecoveryPending(const std::string& gameFolder);

// The same with the game folder's lock already held: every operation that changes the folders
// runs it first.
RestoreResult RecoverLocked(const SarvoPaths& sarvo, const RestoreOptions& options);

// Takes the game folder's lock into `lock` (Busy when another process holds it), then recovers:
// how every operation that changes the folders begins.
RestoreResult LockAndRecover(const SarvoPaths& sarvo, GameFolderLock& lock, const RestoreOptions& options);

}  // namespace parlo
