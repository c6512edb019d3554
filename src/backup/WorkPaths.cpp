#include "backup/WorkPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/FolderOps.h"
#include "platform/TreeWalk.h"

namespace parlo {

namespace {

bool SameEntry(const std::string& a, const struct stat& b) {
    struct stat st;
    return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// True when `path` is `target` or lies below it (links in `path` followed).
bool Within(std::string path, const std::string& target) {
    struct stat t;
    if (stat(target.c_str(), &t) != 0) return false;
    for (;;) {
        if (SameEntry(path, t)) return true;
        if (path == "/" || path == ".") return false;
        path = ParentFolder(path);
    }
}

}  // namespace

SarvoPaths::SarvoPaths(const std::string& gameFolder) {
    game = gameFolder;
    while (game.size() > 1 && game.back() == '/') game.pop_back();
    sarvo = game + "/Sarvo";
    original = sarvo + "/Original";
    recent = sarvo + "/Recent";
    temp = sarvo + "/Temp";
    work = sarvo + "/Work";
    trash = sarvo + "/Trash";
    journal = sarvo + "/restore.journal";
    lock = sarvo + "/parlo.lock";
    cleanupLock = sarvo + "/cleanup.lock";
    unflushed = sarvo + "/snapshots.unflushed";
}

RestoreResult ResolveCategoryPaths(const SarvoPaths& s, const BackupCategory& c, CategoryPaths& p) {
    p = {};
    const std::string rel = ResolveCaseInsensitive(s.game, std::string(c.folder));
    std::string path = s.game;
    bool exists = true;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const bool last = end == rel.size();
        std::string next = path + "/" + rel.substr(start, end - start);
        if (exists) {
            struct stat st;
            if (lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT)
                    return {RestoreCode::FolderInTheWay, "cannot examine " + next + ": " + std::strerror(errno)};
                exists = false;
            } else if (S_ISLNK(st.st_mode)) {
                // A link the player made (a Cache on another disk): followed, as the backup does.
                std::error_code ec;
                std::string real = std::filesystem::canonical(next, ec).string();
                if (ec) return {RestoreCode::FolderInTheWay, next + " is a link that leads nowhere"};
                if (!std::filesystem::is_directory(real, ec))
                    return {RestoreCode::FolderInTheWay, next + " is a link to a file"};
                next = real;
            } else if (!S_ISDIR(st.st_mode)) {
                return {RestoreCode::FolderInTheWay, next + " is a file where a folder belongs"};
            }
        }
        if (!exists && !last) p.missing.push_back(next);
        path = std::move(next);
        start = end + 1;
    }
    if (Within(path, s.sarvo) || Within(s.game, path))
        return {RestoreCode::FolderInTheWay, s.game + "/" + rel + " leads to " + path + ", into Sarvo or above the game folder"};
    const std::string tag(c.shortName);
    p.current = path;
    p.parent = ParentFolder(path);
    p.staging = p.parent + "/.parlo-new-" + tag;
    p.currentAside = p.parent + "/.parlo-old-" + tag;
    p.currentCopy = p.parent + "/.parlo-copy-" + tag;
    p.recent = s.recent + "/" + tag;
    p.original = s.original + "/" + tag;
    p.recentAside = s.work + "/Recent-" + tag;
    p.workCopy = s.work + "/Copy-" + tag;
    p.swap = s.work + "/Undo-" + tag;
    p.snapshotCopy = s.work + "/Original-" + tag;
    return RestoreCode::Done;
}

}  // namespace parlo
