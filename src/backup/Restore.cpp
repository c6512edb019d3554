#include "backup/Restore.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/WorkFolders.h"
#include "backup/ArchiveBuilder.h"
#include "backup/ArchiveReader.h"
#include "platform/CoreCount.h"
#include "platform/FolderOps.h"
#include "platform/TreeWalk.h"

namespace fs = std::filesystem;

namespace parlo {

namespace {

unsigned ThreadCount(const RestoreOptions& options) { return options.threads > 0 ? options.threads : CoreCount(); }

// The folders above the category folder (Cache and Cache/WDB for the cache) must be real
// folders or missing: the restore never writes through a link.
bool ParentsAreRealFolders(const std::string& gameFolder, const std::string& relative) {
    std::string path;
    size_t start = 0;
    for (size_t cut; (cut = relative.find('/', start)) != std::string::npos; start = cut + 1) {
        path = relative.substr(0, cut);
        std::error_code ec;
        fs::file_status st = fs::symlink_status(gameFolder + path, ec);
        if (!fs::exists(st)) return true;
        if (!fs::is_directory(st)) return false;  // a link or a file in the way
    }
    return true;
}

std::string WorkName(const std::string& folder, const char* tag, const BackupCategory& c) {
    return folder + "." + tag + "-" + std::string(c.shortName) + "-" + std::to_string(getpid());
}

}  // namespace

void TakeSnapshots(const std::string& gameFolder) {
    for (const BackupCategory* c : kDownloadOrder) {
        const std::string snapshot = gameFolder + std::string(c->snapshotFolder);
        if (EntryExists(snapshot)) continue;
        const std::string current = gameFolder + ResolveCaseInsensitive(gameFolder, std::string(c->folder));
        std::error_code ec;
        if (fs::exists(current, ec)) CopyFolder(current, snapshot);
    }
}

bool ExtractArchive(const std::string& archivePath, const BackupCategory& category, const std::string& targetRoot,
                    const RestoreOptions& options) {
    ArchiveListing listing;
    std::string error;
    if (!ReadArchiveListing(archivePath, category, listing, error)) return false;
    return UnpackArchive(archivePath, listing, targetRoot, ThreadCount(options), error);
}

int RestoreCategory(const std::string& gameFolder, const BackupCategory& c, const RestoreOptions& options) {
    const std::string archive = TempArchivePath(gameFolder, c);
    ArchiveListing listing;
    std::string error;
    // Check the whole directory before anything on disk is touched.
    if (!ReadArchiveListing(archive, c, listing, error)) return -1;

    const std::string currentRel = ResolveCaseInsensitive(gameFolder, std::string(c.folder));
    if (!ParentsAreRealFolders(gameFolder, currentRel)) return -1;
    const std::string current = gameFolder + currentRel;
    const std::string rotation = gameFolder + std::string(c.rotationFolder);

    // Unpack into a private folder first; the game's folders change only after a complete unpack.
    const std::string staging = WorkName(gameFolder + kTempFolder, "restore", c);
    DeleteFolderTree(staging);
    std::error_code ec;
    fs::create_directories(gameFolder + kTempFolder, ec);
    if (!fs::create_directory(staging, ec)) return -1;
    if (!UnpackArchive(archive, listing, staging, ThreadCount(options), error)) {
        DeleteFolderTree(staging);
        return -1;
    }
    const std::string staged = staging + "/" + std::string(c.folder);

    // Rotate: the previous rotation folder is held aside until the new state is in place.
    const std::string holding = WorkName(gameFolder + "Sarvo/Recent/", "previous", c);
    DeleteFolderTree(holding);
    const bool hadRotation = EntryExists(rotation);
    const bool hadCurrent = EntryExists(current);
    auto giveUp = [&](bool currentMoved, bool rotationHeld) {
        if (currentMoved) MoveFolder(rotation, current);
        if (rotationHeld) MoveFolder(holding, rotation);
        DeleteFolderTree(staging);
        return -1;
    };
    if (hadRotation && !MoveFolder(rotation, holding)) return giveUp(false, false);
    if (hadCurrent && !MoveFolder(current, rotation)) return giveUp(false, hadRotation);
    if (EntryExists(staged) && !MoveFolder(staged, current)) {
        DeleteFolderTree(current);
        return giveUp(hadCurrent, hadRotation);
    }
    DeleteFolderTree(holding);
    DeleteFolderTree(staging);
    return 0;
}

int ApplyDownloads(const std::string& gameFolder, CategoryFlags flags, const RestoreOptions& options) {
    TakeSnapshots(gameFolder);
    int index = 0;
    for (const BackupCategory* c : kDownloadOrder) {
        ++index;
        if (!(flags & c->bit)) continue;
        if (RestoreCategory(gameFolder, *c, options) != 0) return -index;
    }
    return 0;
}

}  // namespace parlo
