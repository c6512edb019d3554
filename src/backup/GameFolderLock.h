#pragma once
// The lock of one game folder (Sarvo/parlo.lock): a restore, an undo, a restore of the snapshot
// and the recovery of a killed run hold it, so that two processes (the window and parlo-cli)
// never change the same folders at once. The second one is told Busy at once.
#include <string>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"
#include "platform/FileLock.h"

namespace parlo {

class GameFolderLock {
public:
    // `sarvo` made with Create::Yes: its refusal, if any, is returned. Busy when another holder has the lock.
    RestoreResult Acquire(const SarvoPaths& sarvo);
    void Release() { lock_.Unlock(); }

private:
    FileLock lock_;
};

// Whether another process (or another holder in this one) works on the game folder right now.
bool IsGameFolderBusy(const std::string& gameFolder);

}  // namespace parlo
