#include "backup/Restore.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/ArchiveListing.h"
#include "backup/ArchiveUnpack.h"
#include "backup/Cleanup.h"
#include "backup/GameFolderLock.h"
#include "backup/Recovery.h"
#include "backup/RestoreJournal.h"
#include "backup/SpaceNeeds.h"
#include "backup/WorkLayout.h"
#include "backup/WorkPaths.h"
#include "platform/CoreCount.h"
#include "platform/FileIdentity.h"
#include "platform/FolderOps.h"
#include "platform/FreeSpace.h"
#include "platform/TreeCopy.h"
#include "platform/WorkFolder.h"

namespace fs = std::filesystem;

namespace parlo {

namespace {

unsigned ThreadCount(const RestoreOptions& options) { return options.threads > 0 ? options.threads : CoreCount(); }

bool Stopped(const RestoreOptions& options) { return options.stop && options.stop->load(std::memory_order_relaxed); }

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Makes the folders on the way to the category folder and the staging folder. The journal
// has recorded them already.
RestoreResult MakeStaging(const CategoryPaths& p, bool withStage) {
    std::error_code ec;
    for (const std::string& m : p.missing)
        if (!fs::create_directory(m, ec) && !IsFolder(m))
            return {RestoreCode::FolderInTheWay, "cannot create " + m + ": " + ec.message()};
    if (!withStage) return RestoreCode::Done;
    if (!DeleteFolderTree(p.staging)) return {RestoreCode::FolderInTheWay, "cannot remove " + p.staging};
    if (!fs::create_directory(p.staging, ec))
        return {RestoreCode::FolderInTheWay, "cannot create " + p.staging + ": " + ec.message()};
    // Marked as Parlo's, so a later sweep can tell it from a folder of the player's.
    if (!MarkFolder(p.staging)) return {RestoreCode::FolderInTheWay, "cannot mark " + p.staging};
    return RestoreCode::Done;
}

// The room an unpack takes: the declared sizes in 4 KiB blocks and a block for each folder.
uint64_t DiskBytes(const ArchiveListing& listing) {
    uint64_t total = 4096;
    for (const ArchiveEntry& e : listing.entries) total += e.isFolder ? 4096 : (e.size + 4095) / 4096 * 4096;
    return total;
}

// The files and folders an unpack makes: one per entry, and the folders its names imply.
uint64_t InodeCount(const ArchiveListing& listing) {
    std::vector<std::string> folders;
    for (const ArchiveEntry& e : listing.entries)
        for (size_t cut = e.path.find('/'); cut != std::string::npos; cut = e.path.find('/', cut + 1))
            folders.push_back(e.path.substr(0, cut));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return listing.entries.size() + folders.size() + 2;
}

// What a run wrote below one folder: the files whose data must be on the disk before the
// renames that make them a category folder or a snapshot.
struct Written {
    std::string root;
    std::vector<std::string> files;  // relative to root
};

Written FilesOf(const std::string& root, const TreeListing& tree) {
    Written w{root, {}};
    for (const TreeEntry& e : tree.entries)
        if (e.kind == TreeEntry::Kind::File) w.files.push_back(e.relative);
    return w;
}

Written FilesOf(const std::string& root, const ArchiveListing& listing) {
    Written w{root, {}};
    for (const ArchiveEntry& e : listing.entries)
        if (!e.isFolder) w.files.push_back(e.path);
    return w;
}

// Waits for the data of every file the run wrote (its write-back started as each was closed, on
// the thread that wrote it), then commits the names and sizes once for each file system. Only
// the run's own files are waited for, not whatever else is dirty on the same file system. Before
// the folders change places, so that a completion message never stands on data still in memory.
bool SyncWritten(const std::vector<Written>& written) {
    for (const Written& w : written)
        if (!WaitForFileData(w.root, w.files)) return false;
    std::vector<uint64_t> done;
    for (const Written& w : written) {
        const std::optional<FileIdentity> root = IdentityOf(w.root, true);
        if (!root) return false;
        if (std::find(done.begin(), done.end(), root->device) != done.end()) continue;
        done.push_back(root->device);
        if (!SyncWrittenTree(w.root)) return false;
    }
    return true;
}

struct Snapshot {
    const BackupCategory* category;
    CategoryPaths paths;
    TreeListing tree;
};

// The new folder at `staged` takes the category folder's place, the category folder takes the
// rotation folder's, and the previous rotation folder goes once that has committed.
void PlanInstall(Transaction& t, const CategoryPaths& p, const std::string& staged) {
    if (EntryExists(p.recent)) {
        t.Rename(p.recent, p.recentAside);
        t.Discard(p.recentAside);
    }
    if (EntryExists(p.current)) t.Move(p.current, p.recent, p.workCopy, p.currentAside);
    if (EntryExists(staged)) t.Rename(staged, p.current);
}

struct Chosen {
    const BackupCategory* category;
    std::string archive;
    ArchiveListing listing;
    CategoryPaths paths;
};

// The snapshot copies (category folder -> Sarvo/Work) and the unpacks (into the staging folders)
// touch different folders and rename nothing, so the copies run on their own thread while the
// archives unpack. Only when both are over do the folders move, in one journaled run: the whole
// snapshots into Sarvo/Original, then each unpacked category into place. A snapshot that failed
// moves no category folder (the ones copied whole before it are kept); an unpack that failed
// leaves its category and the ones after it as they were, the ones before it restored. The stop
// flag is obeyed up to the commit: everything staged goes and no folder has moved.
RestoreResult SnapshotAndRestore(const SarvoPaths& s, const std::vector<Snapshot>& snapshots,
                                 const std::vector<Chosen>& chosen, const RestoreOptions& options) {
    std::vector<std::string> made, stages;
    std::string what = "restore";
    for (const Chosen& c : chosen) {
        for (const std::string& m : c.paths.missing)
            if (std::find(made.begin(), made.end(), m) == made.end()) made.push_back(m);
        stages.push_back(c.paths.staging);
        what += " " + std::string(c.category->shortName);
    }
    for (const Snapshot& snap : snapshots) stages.push_back(snap.paths.snapshotCopy);
    Transaction t(s, what, options);
    RestoreResult r = t.Begin(made, stages);
    if (!r.Is(RestoreCode::Done)) return r;
    for (const Chosen& c : chosen) {
        r = MakeStaging(c.paths, true);
        if (!r.Is(RestoreCode::Done)) return t.Abort({r.code, std::string(c.category->shortName) + ": " + r.cause});
    }
    std::error_code ec;
    for (const Snapshot& snap : snapshots) DeleteFolderTree(snap.paths.snapshotCopy);

    size_t copied = 0;  // snapshots copied whole, in order; written by the copier only
    RestoreResult copyFailure = RestoreCode::Done;
    std::atomic<bool> copyFailed{false};
    auto copySnapshots = [&] {
        for (const Snapshot& snap : snapshots) {
            if (Stopped(options)) return;  // the run is given up: no snapshot will be installed
            Result<CopyCode> c{CopyCode::Failed};
            try {
                c = CopyListedTree(snap.paths.current, snap.tree, snap.paths.snapshotCopy, ThreadCount(options),
                                   DataSync::Later);
            } catch (const std::exception& e) {  // it must not end the process from this thread
                c.cause = e.what();
            }
            if (!c.Is(CopyCode::Done)) {
                copyFailure = {RestoreCode::SnapshotFailed,
                               "snapshot of " + std::string(snap.category->shortName) + ": " + c.cause};
                copyFailed = true;
                return;
            }
            ++copied;
        }
    };
    // Without a thread to be had the copies are made here, before the unpacks.
    std::thread copier;
    try {
        copier = std::thread(copySnapshots);
    } catch (const std::system_error&) {
        copySnapshots();
    }
    size_t unpacked = 0;  // categories unpacked and synced, in order
    RestoreResult unpackFailure = RestoreCode::Done;
    for (const Chosen& c : chosen) {
        if (copyFailed || Stopped(options)) break;  // nothing will be installed
        const std::string tag(c.category->shortName);
        const Result<UnpackCode> u =
            UnpackArchive(c.archive, c.listing, c.paths.staging, ThreadCount(options), options.stop);
        if (!u.Is(UnpackCode::Done)) {
            unpackFailure = {RestoreCode::UnpackFailed, std::string(c.category->archiveName) + ": " + u.cause};
            break;
        }
        if (!t.Point("unpacked")) {
            unpackFailure = {RestoreCode::UnpackFailed, tag + ": stopped after the unpack"};
            break;
        }
        ++unpacked;
    }
    if (copier.joinable()) copier.join();
    const RestoreResult cancelled{RestoreCode::Cancelled, what + ": stopped before the folders changed places"};
    if (Stopped(options)) return t.Abort(cancelled);
    for (size_t i = 0; i < copied; ++i)
        if (!t.Point("copied")) {
            copyFailure = {RestoreCode::SnapshotFailed,
                           "snapshot of " + std::string(snapshots[i].category->shortName) + ": stopped"};
            copied = i;
        }
    // Every file unpacked or copied is on the disk, data and name, before the renames that make
    // it a category folder or a snapshot.
    std::vector<Written> written;
    for (size_t i = 0; i < copied; ++i) written.push_back(FilesOf(snapshots[i].paths.snapshotCopy, snapshots[i].tree));
    for (size_t i = 0; i < unpacked; ++i) written.push_back(FilesOf(chosen[i].paths.staging, chosen[i].listing));
    const bool synced = SyncWritten(written);
    if (!synced) {
        copyFailure = {RestoreCode::UnpackFailed,
                       "cannot write the new files to the disk: " + std::string(std::strerror(errno))};
        copied = 0;
    }
    // The last moment to give up: from the commit on, the run finishes (or a kill is recovered).
    if (Stopped(options)) return t.Abort(cancelled);
    const bool snapshotsWhole = synced && copied == snapshots.size();
    if (copied > 0) fs::create_directories(s.original, ec);
    for (size_t i = 0; i < copied; ++i) t.Rename(snapshots[i].paths.snapshotCopy, snapshots[i].paths.original);
    const size_t installed = snapshotsWhole ? unpacked : 0;
    for (size_t i = 0; i < installed; ++i)
        PlanInstall(t, chosen[i].paths, chosen[i].paths.staging + "/" + std::string(chosen[i].category->folder));
    r = t.Commit(snapshotsWhole ? RestoreCode::FolderInTheWay : RestoreCode::SnapshotFailed);
    if (!r.Is(RestoreCode::Done)) return r;
    // The folders made on the way to a category that was not installed go again (when empty).
    for (size_t i = installed; i < chosen.size(); ++i)
        for (size_t k = chosen[i].paths.missing.size(); k-- > 0;) fs::remove(chosen[i].paths.missing[k], ec);
    if (!snapshotsWhole) return copyFailure;
    if (!unpackFailure.Is(RestoreCode::Done)) return unpackFailure;
    return r;
}

}  // namespace

bool ExtractArchive(const std::string& archivePath, const BackupCategory& category, const std::string& targetRoot,
                    const RestoreOptions& options) {
    ArchiveListing listing;
    if (!ReadArchiveListing(archivePath, category, listing).Is(ListingCode::Done)) return false;
    return UnpackArchive(archivePath, listing, targetRoot, ThreadCount(options), options.stop).Is(UnpackCode::Done);
}

namespace {

RestoreResult ApplyWithoutCleanup(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options) {
    const SarvoPaths s(gameFolder, SarvoPaths::Create::Yes);
    GameFolderLock lock;
    RestoreResult r = LockAndRecover(s, lock, options);
    if (!r.Is(RestoreCode::Done)) return r;

    // Every chosen archive and every folder on the way is checked before anything changes.
    std::vector<Chosen> chosen;
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(flags & c->bit)) continue;
        Chosen ch{c, TempArchivePath(gameFolder, *c), {}, {}};
        const Result<ListingCode> listed = ReadArchiveListing(ch.archive, *c, ch.listing);
        if (!listed.Is(ListingCode::Done))
            return {RestoreCode::ArchiveRefused, std::string(c->archiveName) + ": " + listed.cause};
        if (Stopped(options)) return {RestoreCode::Cancelled, "stopped while the archives were checked"};
        r = ResolveCategoryPaths(s, *c, ch.paths);
        if (!r.Is(RestoreCode::Done)) return r;
        chosen.push_back(std::move(ch));
    }
    // The snapshots to take: every category, whatever the byte holds, that has a folder and no
    // snapshot yet.
    std::vector<Snapshot> snapshots;
    for (const BackupCategory* c : kDownloadOrder) {
        Snapshot snap{c, {}, {}};
        if (!ResolveCategoryPaths(s, *c, snap.paths).Is(RestoreCode::Done)) continue;  // no folder to copy
        if (EntryExists(snap.paths.original) || !IsFolder(snap.paths.current)) continue;
        Result<CopyCode> listed = ListTree(snap.paths.current, snap.tree);
        if (!listed.Is(CopyCode::Done))
            return {RestoreCode::SnapshotFailed, "snapshot of " + std::string(c->shortName) + ": " + listed.cause};
        snapshots.push_back(std::move(snap));
    }
    // Everything must fit, with a margin, before anything is written: the unpacks beside the
    // category folders and the snapshots in Sarvo/Original.
    SpaceNeeds needs;
    for (const Snapshot& snap : snapshots) needs.Add(s.original, snap.tree.DiskBytes(), snap.tree.entries.size() + 1);
    for (const Chosen& c : chosen) {
        needs.Add(c.paths.parent, DiskBytes(c.listing), InodeCount(c.listing));
        // A category folder on another file system than Sarvo is copied into Sarvo/Recent.
        if (IsFolder(c.paths.current) && FileSystemOf(c.paths.current) != FileSystemOf(s.recent)) {
            TreeListing tree;
            Result<CopyCode> listed = ListTree(c.paths.current, tree);
            if (!listed.Is(CopyCode::Done)) return {RestoreCode::CopyFailed, listed.cause};
            needs.Add(s.recent, tree.DiskBytes(), tree.entries.size() + 1);
        }
    }
    r = needs.Check();
    if (!r.Is(RestoreCode::Done)) return r;
    if (Stopped(options)) return {RestoreCode::Cancelled, "stopped before anything changed"};

    return SnapshotAndRestore(s, snapshots, chosen, options);
}

}  // namespace

namespace {

// The room a folder takes when it is copied to another file system.
RestoreResult AddCrossCopy(SpaceNeeds& needs, const std::string& from, const std::string& toParent) {
    if (!IsFolder(from) || FileSystemOf(from) == FileSystemOf(toParent)) return RestoreCode::Done;
    TreeListing tree;
    Result<CopyCode> listed = ListTree(from, tree);
    if (!listed.Is(CopyCode::Done)) return {RestoreCode::CopyFailed, listed.cause};
    needs.Add(toParent, tree.DiskBytes());
    return RestoreCode::Done;
}

enum class Putback { Undo, Original, Reset };

struct PutBackChoice {
    const BackupCategory* category;
    CategoryPaths paths;
    TreeListing tree;  // Original: the snapshot's files
};

// Every chosen category changes in one journaled run, so that a kill or a power cut leaves all
// of them as they were or all as asked. Undo: the category folder and its rotation folder change
// places (the rotation folder alone comes back when the category folder is missing). Original:
// the snapshot, copied beside the category folder and on the disk first, takes its place. Reset:
// the category folder goes. The last two send the category folder to Sarvo/Recent as a restore
// does, so that an undo brings it back.
RestoreResult PutBackAll(const SarvoPaths& s, const std::vector<PutBackChoice>& chosen, Putback what,
                         const RestoreOptions& options) {
    const char* verb = what == Putback::Undo ? "undo" : what == Putback::Original ? "original" : "reset";
    std::string name = verb;
    std::vector<std::string> made, stages;
    for (const PutBackChoice& c : chosen) {
        name += " " + std::string(c.category->shortName);
        for (const std::string& m : c.paths.missing)
            if (std::find(made.begin(), made.end(), m) == made.end()) made.push_back(m);
        if (what == Putback::Original) stages.push_back(c.paths.staging);
    }
    Transaction t(s, name, options);
    RestoreResult r = t.Begin(made, stages);
    if (!r.Is(RestoreCode::Done)) return r;
    for (const PutBackChoice& c : chosen) {
        r = MakeStaging(c.paths, what == Putback::Original);
        if (!r.Is(RestoreCode::Done)) return t.Abort({r.code, std::string(c.category->shortName) + ": " + r.cause});
    }
    if (what == Putback::Original) {
        std::vector<Written> written;
        for (const PutBackChoice& c : chosen) {
            const std::string tag(c.category->shortName);
            const std::string staged = c.paths.staging + "/" + std::string(c.category->folder);
            std::error_code ec;
            fs::create_directories(ParentFolder(staged), ec);
            Result<CopyCode> copied =
                CopyListedTree(c.paths.original, c.tree, staged, ThreadCount(options), DataSync::Later);
            if (!copied.Is(CopyCode::Done)) return t.Abort({RestoreCode::CopyFailed, tag + ": " + copied.cause});
            if (!t.Point("copied")) return t.Abort({RestoreCode::CopyFailed, tag + ": stopped after the copy"});
            written.push_back(FilesOf(staged, c.tree));
        }
        // The copies are on the disk, data and names, before any folder changes place.
        if (!SyncWritten(written))
            return t.Abort(
                {RestoreCode::CopyFailed, "cannot write the copies to the disk: " + std::string(std::strerror(errno))});
    }
    for (const PutBackChoice& c : chosen) {
        const CategoryPaths& p = c.paths;
        if (what == Putback::Original) {
            PlanInstall(t, p, p.staging + "/" + std::string(c.category->folder));
        } else if (what == Putback::Reset) {
            PlanInstall(t, p, "");
        } else {
            const bool hadCurrent = EntryExists(p.current);
            if (hadCurrent) t.Move(p.current, p.swap, p.workCopy, p.currentAside);
            t.Move(p.recent, p.current, p.currentCopy, p.recentAside);
            if (hadCurrent) t.Rename(p.swap, p.recent);
        }
    }
    return t.Commit(RestoreCode::FolderInTheWay);
}

RestoreResult PutBack(const std::string& gameFolder, CategoryFlags flags, Putback what, const RestoreOptions& options) {
    const SarvoPaths s(gameFolder, SarvoPaths::Create::Yes);
    GameFolderLock lock;
    RestoreResult r = LockAndRecover(s, lock, options);
    if (!r.Is(RestoreCode::Done)) return r;

    std::vector<PutBackChoice> chosen;
    SpaceNeeds needs;
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(flags & c->bit)) continue;
        PutBackChoice ch{c, {}, {}};
        r = ResolveCategoryPaths(s, *c, ch.paths);
        if (!r.Is(RestoreCode::Done)) return r;
        const CategoryPaths& p = ch.paths;
        if (what == Putback::Undo) {
            if (!IsFolder(p.recent)) continue;
            r = AddCrossCopy(needs, p.current, s.recent);
            if (r.Is(RestoreCode::Done)) r = AddCrossCopy(needs, p.recent, p.parent);
        } else if (what == Putback::Original) {
            if (!IsFolder(p.original)) continue;
            Result<CopyCode> listed = ListTree(p.original, ch.tree);
            if (!listed.Is(CopyCode::Done)) return {RestoreCode::CopyFailed, listed.cause};
            needs.Add(p.parent, ch.tree.DiskBytes());
            r = AddCrossCopy(needs, p.current, s.recent);
        } else {
            if (!EntryExists(p.current)) continue;
            r = AddCrossCopy(needs, p.current, s.recent);
        }
        if (!r.Is(RestoreCode::Done)) return r;
        chosen.push_back(std::move(ch));
    }
    if (chosen.empty()) {
        if (what == Putback::Undo) return {RestoreCode::NothingToUndo, "no folder in " + s.recent + " for the choice"};
        if (what == Putback::Original)
            return {RestoreCode::NoOriginal, "no folder in " + s.original + " for the choice"};
        return RestoreCode::Done;  // nothing to reset
    }
    r = needs.Check();
    if (!r.Is(RestoreCode::Done)) return r;
    return PutBackAll(s, chosen, what, options);
}

}  // namespace

namespace {

bool MayPutBack(const std::string& gameFolder, CategoryFlags flags, Putback what) {
    const SarvoPaths s(gameFolder);
    if (EntryExists(s.journal)) return true;
    for (const BackupCategory* c : kDownloadOrder) {
        if (!(flags & c->bit)) continue;
        CategoryPaths p;
        if (!ResolveCategoryPaths(s, *c, p).Is(RestoreCode::Done)) return true;
        if (IsFolder(what == Putback::Undo ? p.recent : p.original)) return true;
    }
    return false;
}

}  // namespace

bool MayUndo(const std::string& gameFolder, CategoryFlags flags) {
    return MayPutBack(gameFolder, flags, Putback::Undo);
}

bool MayRestoreOriginal(const std::string& gameFolder, CategoryFlags flags) {
    return MayPutBack(gameFolder, flags, Putback::Original);
}

RestoreResult UndoLastRestore(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options) {
    RestoreResult r = PutBack(gameFolder, flags, Putback::Undo, options);
    if (!options.deferCleanup) CleanUp(gameFolder);
    return r;
}

RestoreResult RestoreOriginal(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options) {
    RestoreResult r = PutBack(gameFolder, flags, Putback::Original, options);
    if (!options.deferCleanup) CleanUp(gameFolder);
    return r;
}

RestoreResult ResetFolders(const std::string& gameFolder, const RestoreOptions& options) {
    CategoryFlags flags = 0;
    for (const BackupCategory* c : kResetOrder) flags |= c->bit;
    RestoreResult r = PutBack(gameFolder, flags, Putback::Reset, options);
    if (!options.deferCleanup) CleanUp(gameFolder);
    return r;
}

RestoreResult ApplyDownloads(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options) {
    RestoreResult r = ApplyWithoutCleanup(gameFolder, flags, options);
    // Categories restored before a failure have left what they replaced in the trash too.
    if (!options.deferCleanup) CleanUp(gameFolder);
    return r;
}

}  // namespace parlo
