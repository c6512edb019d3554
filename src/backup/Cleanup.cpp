#include "backup/Cleanup.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/WorkLayout.h"
#include "platform/BackgroundWork.h"
#include "platform/FileLock.h"
#include "platform/FolderOps.h"
#include "platform/WorkFolder.h"

namespace fs = std::filesystem;

namespace parlo {

namespace {

// The names in Sarvo/Trash, read through its handle; none when it is not a marked folder of Parlo's.
std::vector<std::string> TrashNames(const SarvoPaths& s) {
    std::vector<std::string> out;
    if (!s.present || !CheckWorkFolder(s.handle->fd(), kTrashName, true).Is(WorkFolderCode::Done)) return out;
    std::error_code ec;
    for (fs::directory_iterator it(s.trash, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name != kFolderMarker) out.push_back(std::move(name));
    }
    return out;
}

// With the clean-up lock held: empties the trash until nothing new arrives, then removes it.
// Everything goes through the trash's own handle, so nothing outside it can be reached.
RestoreResult EmptyLocked(const SarvoPaths& s) {
    if (!s.present) return RestoreCode::Done;
    std::shared_ptr<FolderHandle> trash;
    if (!CheckWorkFolder(s.handle->fd(), kTrashName, true).Is(WorkFolderCode::Done) ||
        !OpenOwnFolder(s.handle->fd(), kTrashName, false, trash).Is(WorkFolderCode::Done))
        return RestoreCode::Done;  // missing, or not Parlo's: nothing of it is touched
    std::string left;
    for (int round = 0; round < 8; ++round) {
        const std::vector<std::string> found = TrashNames(s);
        if (found.empty()) break;
        for (const std::string& e : found)
            if (!RemoveTreeAt(trash->fd(), e) && round == 7) left += (left.empty() ? "" : ", ") + s.trash + "/" + e;
    }
    RemoveMarkedFolderIfEmpty(s.handle->fd(), kTrashName);  // a restore that adds to it meanwhile keeps it
    if (!left.empty()) return {RestoreCode::Done, "cannot remove " + left};
    return RestoreCode::Done;
}

}  // namespace

bool CleanUpPending(const std::string& gameFolder) {
    const SarvoPaths s(gameFolder);
    if (!s.present || !s.status.Is(RestoreCode::Done)) return false;
    return !TrashNames(s).empty();
}

bool MoveToTrash(const SarvoPaths& sarvo, const std::string& path) {
    if (!sarvo.MakeWorkFolder(kTrashName).Is(RestoreCode::Done)) return false;
    static std::atomic<unsigned> counter{0};
    const std::string base = fs::path(path).filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string to = sarvo.trash + "/" + base + "-" + std::to_string(getpid()) + "-" + std::to_string(now) +
                               "-" + std::to_string(counter++);
        if (EntryExists(to)) continue;
        return RenameEntry(path, to).Is(FolderCode::Done);
    }
    return false;
}

RestoreResult CleanUp(const std::string& gameFolder) {
    const SarvoPaths s(gameFolder);
    if (!s.status.Is(RestoreCode::Done)) return s.status;
    if (!s.present || !EntryExists(s.trash)) return RestoreCode::Done;
    FileLock lock;
    Result<LockCode> r = lock.TryLock(s.cleanupLock);
    if (r.Is(LockCode::Busy)) return {RestoreCode::Busy, "another clean-up empties " + s.trash};
    if (!r.Is(LockCode::Held)) return {RestoreCode::WorkFolderFailed, r.cause};
    return EmptyLocked(s);
}

void CleanUpInBackground(const std::string& gameFolder) {
    if (!CleanUpPending(gameFolder)) return;
    try {
        std::thread([gameFolder] {
            YieldToOthers();
            try {
                CleanUp(gameFolder);
            } catch (const std::exception&) {
                // Nothing may end the process from here; the next start empties what is left.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the next start begins the clean-up again.
    }
}

void CleanUpAfterExit(const std::string& gameFolder) {
    const SarvoPaths s(gameFolder);
    if (!s.present || !s.status.Is(RestoreCode::Done) || !CleanUpPending(gameFolder)) return;
    // The lock is taken here and inherited, so that a command started right after this one
    // finds the clean-up already holding it.
    FileLock lock;
    // Without the lock another clean-up empties the trash.
    if (!lock.TryLock(s.cleanupLock).Is(LockCode::Held)) return;
    // This process's copy of the lock closes as it exits; the child's holds it.
    RunInDetachedChild({lock.fd(), s.handle->fd()}, [&] {
        YieldToOthers();
        if (EntryExists(s.trash)) EmptyLocked(s);
    });
}

}  // namespace parlo
