/*
 * Guards a game folder with a file lock: Acquire checks the folder and its work paths before it
 * tries the lock and turns each outcome into a restore result, while IsGameFolderBusy only probes.
 */
#include "backup/GameFolderLock.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace parlo {

RestoreResult GameFolderLock::Acquire(const SarvoPaths& sarvo) {
    std::error_code ec;
    if (!fs::is_directory(sarvo.game, ec)) return {RestoreCode::WorkFolderFailed, sarvo.game + " is not a folder"};
    if (!sarvo.status.Is(RestoreCode::Done)) return sarvo.status;
    if (!sarvo.present) return {RestoreCode::WorkFolderFailed, "cannot open " + sarvo.shownSarvo};
    Result<LockCode> r = lock_.TryLock(sarvo.lock);
    if (r.Is(LockCode::Held)) return RestoreCode::Done;
    if (r.Is(LockCode::Busy)) return {RestoreCode::Busy, "another Parlo works on " + sarvo.game + " (" + r.cause + ")"};
    return {RestoreCode::WorkFolderFailed, r.cause};
}

bool IsGameFolderBusy(const std::string& gameFolder) {
    const SarvoPaths sarvo(gameFolder);
    if (!sarvo.present) return false;
    FileLock probe;
    // Only Busy counts: a lock that fails for another reason reads as not busy.
    return probe.TryLock(sarvo.lock).Is(LockCode::Busy);
}

}  // namespace parlo
