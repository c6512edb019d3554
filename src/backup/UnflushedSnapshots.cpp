/*
 * Keeps a record of snapshots that may not have reached the disk and copies them again after a
 * restart. The record holds the boot id and, per category, the device and inode of the folder the
 * snapshot was copied from. While the boot id matches, the repair leaves the record alone; under
 * another one it looks for each source folder by identity, replaces the snapshot through a
 * journaled transaction and finally removes the record. A watch must be made before the write-back
 * it covers, because it later removes the record only if that is still the same file.
 */
#include "backup/UnflushedSnapshots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backup/RestoreJournal.h"
#include "platform/AtomicFile.h"
#include "platform/FolderOps.h"
#include "platform/TreeCopy.h"

namespace parlo {

namespace {

constexpr const char* kBootLine = "boot ";

struct Record {
    std::string boot;
    std::vector<SnapshotSource> sources;
};

bool ReadRecord(const std::string& path, Record& record) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line.rfind(kBootLine, 0) != 0) return false;
    record.boot = line.substr(std::char_traits<char>::length(kBootLine));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SnapshotSource s;
        // Extraction stops at whitespace, so a short name must hold none; a line lacking one of
        // the three fields is dropped.
        if (fields >> s.shortName >> s.device >> s.inode) record.sources.push_back(s);
    }
    return !record.boot.empty();
}

// Device and inode stay the same through a rename on one file system, so a source folder that was
// moved is still recognised.
bool SameFolder(const std::string& path, const SnapshotSource& s) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == s.device &&
           static_cast<uint64_t>(st.st_ino) == s.inode;
}

// The snapshot of one category is copied anew from `source` and takes the old one's place.
RestoreResult Recopy(const SarvoPaths& sarvo, const CategoryPaths& p, const std::string& source, const std::string& tag,
                     const RestoreOptions& options) {
    TreeListing tree;
    Result<CopyCode> listed = ListTree(source, tree);
    if (!listed.Is(CopyCode::Done)) return {RestoreCode::SnapshotFailed, "snapshot of " + tag + ": " + listed.cause};
    Transaction t(sarvo, "snapshot " + tag + " again after a restart", options);
    // Begin journals the work folder before the copy creates it, so recovery can remove what a
    // killed run leaves there.
    RestoreResult r = t.Begin({}, p.snapshotCopy);
    if (!r.Is(RestoreCode::Done)) return r;
    DeleteFolderTree(p.snapshotCopy);
    Result<CopyCode> copied = CopyListedTree(source, tree, p.snapshotCopy, options.threads, DataSync::Now);
    if (!copied.Is(CopyCode::Done)) return t.Abort({RestoreCode::SnapshotFailed, "snapshot of " + tag + ": " + copied.cause});
    // The old snapshot steps aside first to free its name and is deleted only after the commit, so
    // if the second rename fails it can be put back.
    t.Rename(p.original, p.recentAside);
    t.Discard(p.recentAside);
    t.Rename(p.snapshotCopy, p.original);
    return t.Commit(RestoreCode::FolderInTheWay);
}

}  // namespace

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

bool RecordUnflushedSnapshots(const SarvoPaths& sarvo, const std::vector<SnapshotSource>& sources) {
    const std::string boot = BootId();
    // Without a boot id a later run could not tell whether a restart came between, so no record is
    // written.
    if (boot.empty() || sources.empty()) return false;
    std::string text = kBootLine + boot + "\n";
    for (const SnapshotSource& s : sources)
        text += s.shortName + " " + std::to_string(s.device) + " " + std::to_string(s.inode) + "\n";
    return WriteFileAtomically(sarvo.unflushed, text);
}

UnflushedRecordWatch::UnflushedRecordWatch(const SarvoPaths& sarvo) : sarvo_(sarvo) {
    struct stat st;
    if (stat(sarvo.unflushed.c_str(), &st) != 0) return;
    present_ = true;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    mtime_ = st.st_mtim.tv_sec;
    mtimeNsec_ = st.st_mtim.tv_nsec;
}

void UnflushedRecordWatch::Forget() const {
    struct stat st;
    if (!present_ || stat(sarvo_.unflushed.c_str(), &st) != 0) return;
    // A record replaced since (same name, new file) belongs to a run this write-back may not cover.
    if (static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_ ||
        st.st_mtim.tv_sec != mtime_ || st.st_mtim.tv_nsec != mtimeNsec_)
        return;
    // Syncing the folder makes the removal itself last through a power cut.
    if (unlink(sarvo_.unflushed.c_str()) == 0) SyncFolder(sarvo_.sarvo);
}

RestoreResult RepairSnapshotsAfterRestart(const SarvoPaths& sarvo, const RestoreOptions& options) {
    if (!EntryExists(sarvo.unflushed)) return RestoreCode::Done;
    Record record;
    const bool readable = ReadRecord(sarvo.unflushed, record);
    // If the current boot id cannot be read it is empty and never equals a readable record's id,
    // so this counts as a restart.
    if (readable && record.boot == BootId()) return RestoreCode::Done;  // the clean-up of this boot has it
    for (const SnapshotSource& s : record.sources) {
        const BackupCategory* c = nullptr;
        for (const BackupCategory* k : kDownloadOrder)
            if (s.shortName == k->shortName) c = k;
        CategoryPaths p;
        if (!c || !ResolveCategoryPaths(sarvo, *c, p).Is(RestoreCode::Done) || !EntryExists(p.original)) continue;
        // The folder it was copied from: moved to Sarvo/Recent by the restore, or left in place
        // when its category was not installed. Anything else (an undo since) is not that folder.
        std::string source;
        if (SameFolder(p.recent, s)) source = p.recent;
        else if (SameFolder(p.current, s)) source = p.current;
        if (source.empty()) continue;
        RestoreResult r = Recopy(sarvo, p, source, s.shortName, options);
        // The record stays on failure, so the next call tries again, including the categories
        // already recopied.
        if (!r.Is(RestoreCode::Done)) return r;
    }
    if (unlink(sarvo.unflushed.c_str()) == 0) SyncFolder(sarvo.sarvo);
    return RestoreCode::Done;
}

}  // namespace parlo
