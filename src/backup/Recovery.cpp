#include "backup/Recovery.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <system_error>
#include <vector>

#include "backup/Cleanup.h"
#include "backup/GameFolderLock.h"
#include "backup/RestoreJournal.h"
#include "platform/FolderOps.h"
#include "platform/WorkFolder.h"

namespace fs = std::filesystem;

namespace parlo {

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every work name of this version that a killed run may have left.
void SweepWorkFolders(const SarvoPaths& s) {
    for (const std::string& name : Names(s.sarvo))
        if (name.rfind(".restore.journal.", 0) == 0) {  // the journal's temporary file
            std::error_code ec;
            fs::remove(s.sarvo + "/" + name, ec);
        }
    for (const std::string& name : Names(s.work)) Dispose(s, s.work + "/" + name);
    std::error_code ec;
    fs::remove(s.work, ec);  // only when empty
    // Beside the category folders only what Parlo made and marked goes: a folder of such a name
    // without the marker is the player's. (The journal, resolved first, has handled what a run
    // of Parlo's left there.)
    for (const BackupCategory* c : kDownloadOrder) {
        CategoryPaths p;
        if (!ResolveCategoryPaths(s, *c, p).Is(RestoreCode::Done)) continue;
        if (IsMarkedFolder(p.staging)) Dispose(s, p.staging);
    }
}

// Earlier versions named their work folders after the process: ".restore-<category>-<pid>"
// (the unpack) in Sarvo/Temp, ".previous-<category>-<pid>" (the rotation folder held aside) in
// Sarvo/Recent, and "<name>.copy-<pid>-<n>" / "<name>.move-<pid>-<n>" (copies under way) beside
// their targets. A run killed between moving the category folder to Sarvo/Recent and putting the
// new one in its place left the game without the folder: it is moved back.
RestoreResult RecoverEarlierRuns(const SarvoPaths& s, const RestoreOptions& options) {
    static const std::regex partial(
        R"(^(\.previous-)?(Fonts|Interface|WDB|WTF|koKR)(-[0-9]+)?\.(copy|move)-[0-9]+-[0-9]+$)", std::regex::icase);
    std::map<std::string, std::vector<std::string>> held;  // short name -> .previous folders
    std::map<std::string, bool> interrupted;
    for (const BackupCategory* c : kDownloadOrder) {
        const std::string tag(c->shortName);
        const std::regex staging("^\\.restore-" + tag + "-[0-9]+$");
        const std::regex previous("^\\.previous-" + tag + "-[0-9]+$");
        for (const std::string& name : Names(s.temp))
            if (std::regex_match(name, staging)) {
                interrupted[tag] = true;
                Dispose(s, s.temp + "/" + name);
            }
        for (const std::string& name : Names(s.recent))
            if (std::regex_match(name, previous)) {
                interrupted[tag] = true;
                held[tag].push_back(s.recent + "/" + name);
            }
    }
    // The record of snapshots whose write-back was still to come, from when that came after the
    // message.
    std::error_code gone;
    fs::remove(s.sarvo + "/snapshots.unflushed", gone);
    std::vector<std::string> besideTargets{s.original, s.recent, s.game};
    for (const BackupCategory* c : kDownloadOrder) {
        CategoryPaths p;
        if (ResolveCategoryPaths(s, *c, p).Is(RestoreCode::Done)) besideTargets.push_back(p.parent);
    }
    for (const std::string& folder : besideTargets)
        for (const std::string& name : Names(folder))
            if (std::regex_match(name, partial)) Dispose(s, folder + "/" + name);

    for (const BackupCategory* c : kDownloadOrder) {
        const std::string tag(c->shortName);
        if (!interrupted[tag]) continue;
        CategoryPaths p;
        if (!ResolveCategoryPaths(s, *c, p).Is(RestoreCode::Done)) continue;
        if (!EntryExists(p.current) && EntryExists(p.recent)) {
            Transaction t(s, "put back " + tag + " after an interrupted restore", options);
            RestoreResult r = t.Begin(p.missing, "");
            if (!r.Is(RestoreCode::Done)) return r;
            std::error_code ec;
            for (const std::string& m : p.missing) fs::create_directory(m, ec);
            t.Move(p.recent, p.current, p.currentCopy, p.recentAside);
            r = t.Commit(RestoreCode::FolderInTheWay);
            if (!r.Is(RestoreCode::Done)) return r;
        }
        // The newest held folder is the rotation folder of the run that was interrupted. Each
        // time is read once: an order that changed while sorting would be no order.
        std::vector<std::pair<fs::file_time_type, std::string>> byTime;
        for (const std::string& f : held[tag]) {
            std::error_code e;
            byTime.emplace_back(fs::last_write_time(f, e), f);
        }
        std::sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> prev;
        for (auto& t : byTime) prev.push_back(std::move(t.second));
        for (size_t i = 0; i < prev.size(); ++i) {
            if (i == 0 && !EntryExists(p.recent) && RenameEntry(prev[i], p.recent).Is(FolderCode::Done)) continue;
            Dispose(s, prev[i]);
        }
    }
    return RestoreCode::Done;
}

}  // namespace

RestoreResult RecoverLocked(const SarvoPaths& sarvo, const RestoreOptions& options) {
    RestoreResult r = ResolveJournal(sarvo, options);
    if (!r.Is(RestoreCode::Done)) return r;
    SweepWorkFolders(sarvo);
    return RecoverEarlierRuns(sarvo, options);
}

RestoreResult LockAndRecover(const SarvoPaths& sarvo, GameFolderLock& lock, const RestoreOptions& options) {
    RestoreResult r = lock.Acquire(sarvo);
    if (!r.Is(RestoreCode::Done)) return r;
    return RecoverLocked(sarvo, options);
}

bool RecoveryPending(const std::string& gameFolder) {
    const SarvoPaths sarvo(gameFolder);
    if (!sarvo.status.Is(RestoreCode::Done)) return true;
    if (!sarvo.present) return false;
    std::error_code ec;
    return std::filesystem::symlink_status(sarvo.journal, ec).type() != std::filesystem::file_type::not_found;
}

RestoreResult RecoverGameFolder(const std::string& gameFolder, const RestoreOptions& options) {
    const SarvoPaths sarvo(gameFolder);
    if (!sarvo.status.Is(RestoreCode::Done)) return sarvo.status;  // nothing is touched
    if (!sarvo.present) return RestoreCode::Done;                  // nothing of Parlo's here yet
    GameFolderLock lock;
    RestoreResult r = LockAndRecover(sarvo, lock, options);
    lock.Release();
    if (r.Is(RestoreCode::Done) && !options.deferCleanup) CleanUp(gameFolder);
    return r;
}

}  // namespace parlo
