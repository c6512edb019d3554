/*
 * Works out the places a restore may touch below a game folder and translates them to and from the
 * names its journal records. The SarvoPaths constructor opens and checks Sarvo first, then spells
 * the work paths through the handle it got; ResolveCategoryPaths builds a category's paths on top
 * of that. Relative and FromRelative are the two directions of the journal's translation and share
 * FollowLinks, so that both find a category folder behind a link in the same place. Relative fills
 * a table on its first call and keeps it as long as the object lives.
 */
#include "backup/WorkPaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backup/WorkLayout.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "platform/FolderOps.h"
#include "platform/ReadFile.h"
#include "platform/TreeWalk.h"

namespace parlo {

namespace {

// An entry that cannot be examined counts as different.
bool SameEntry(const std::string& a, const FileIdentity& b) {
    const std::optional<FileIdentity> id = IdentityOf(a, true);
    return id && id->SameFileAs(b);
}

// True when `path` is `target` or lies below it (links in `path` followed).
bool Within(std::string path, const std::string& target) {
    const std::optional<FileIdentity> t = IdentityOf(target, true);
    if (!t) return false;
    // Climbs by name but compares by identity, so another spelling of the target is still
    // recognised. Names that do not exist match nothing, which lets a folder not made yet be
    // judged by the folders above it.
    for (;;) {
        if (SameEntry(path, *t)) return true;
        if (path == "/" || path == ".") return false;
        path = ParentFolder(path);
    }
}

}  // namespace

namespace {

// Compared together with its line end, so a record that begins "parlo-owner 10" is not taken for
// this format.
constexpr const char* kOwnerMagic = "parlo-owner 1";
// The folders below Sarvo; Work and Trash are emptied by Parlo, so they carry its marker.
struct Fixed {
    const char* name;
    bool marked;
};
// Open checks each of these, and FromRelative accepts only these names below Sarvo, so an entry
// added here also becomes a place the journal may name.
constexpr Fixed kFixed[] = {
    {kOriginalName, false}, {kRecentName, false}, {kTempName, false}, {kWorkName, true}, {kTrashName, true}};

// The second line decides whose Sarvo it is; the path is there for the refusal message, and a
// changed path makes Open write the record anew.
std::string OwnerText(const FileIdentity& game, const std::string& path) {
    return std::string(kOwnerMagic) + "\n" + std::to_string(game.device) + " " + std::to_string(game.inode) + "\n" +
           path + "\n";
}

// The casts matter: tolower is undefined for the negative values a plain char can hold.
bool EqualFolded(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Empty pieces are kept: "/a//b" gives "", "a", "", "b", and "a/" ends in an empty piece.
// FollowLinks skips them, while FromRelative relies on them to refuse such names.
std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Matches whole components only: "/g/Sarvo2" is not in "/g/Sarvo", while "/g/Sarvo/Temp" leaves
// "Temp" in `rest`. `folder` must not end with "/", and `rest` is unchanged when the answer is
// false.
bool StartsWithFolder(const std::string& path, const std::string& folder, std::string& rest) {
    if (path == folder) {
        rest.clear();
        return true;
    }
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') {
        rest = path.substr(folder.size() + 1);
        return true;
    }
    return false;
}

// The path with every link on the way replaced by where it leads, also when the link (or what
// follows it) is dangling now: a category folder that a run moved away still has its place.
std::string FollowLinks(const std::string& path) {
    // Holds the resolved part without a trailing "/", with "" standing for the root. The walk
    // starts there, so the path given must be absolute.
    std::string done;
    std::vector<std::string> todo = Components(path);
    std::reverse(todo.begin(), todo.end());
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.back());
        todo.pop_back();
        if (part.empty()) continue;
        const std::string next = done + "/" + part;
        // After 40 links a further one is kept as a plain name, so links that lead in a circle
        // still end the loop.
        if (const std::optional<FileIdentity> st = IdentityOf(next, false);
            hops < 40 && st && st->kind == FileIdentity::Kind::Link) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(next, ec).string();
            if (!ec && !target.empty()) {
                ++hops;
                std::vector<std::string> parts = Components(target);
                // The target's parts go on top of the stack, ahead of what followed the link. A
                // relative target continues from `done`, which does not include the link's name:
                // "/g/Cache" linked to "../d/C" becomes "/d/C".
                for (size_t k = parts.size(); k-- > 0;) todo.push_back(parts[k]);
                if (target[0] == '/') done.clear();
                continue;
            }
        }
        if (part == ".") continue;
        if (part == "..") {
            // Applied to the resolved path, so ".." after a link leaves the folder the link led
            // to, not the one that holds the link.
            done = ParentFolder(done.empty() ? "/" : done);
            if (done == "/") done.clear();
            continue;
        }
        done = next;
    }
    return done.empty() ? "/" : done;
}

}  // namespace

SarvoPaths::SarvoPaths(const std::string& gameFolder, Create create) {
    game = gameFolder;
    while (game.size() > 1 && game.back() == '/') game.pop_back();
    shownSarvo = game + "/" + kSarvoFolder;
    // Has to come before the paths below, as it decides whether they are spelled through the
    // handle or by name.
    Open(create);
    sarvo = present ? handle->Path() : shownSarvo;
    original = sarvo + "/" + kOriginalName;
    recent = sarvo + "/" + kRecentName;
    temp = sarvo + "/" + kTempName;
    work = sarvo + "/" + kWorkName;
    trash = sarvo + "/" + kTrashName;
    journal = sarvo + "/" + kJournalName;
    lock = sarvo + "/" + kLockName;
    cleanupLock = sarvo + "/" + kCleanupLockName;
    if (present) NameHandlePath(sarvo, shownSarvo);
}

// Each early return leaves `present` false. With Create::No a game folder that cannot be opened,
// or a missing Sarvo, also leaves `status` at Done, so callers need to look at both.
void SarvoPaths::Open(Create create) {
    const std::shared_ptr<FolderHandle> gameHandle = OpenFolderPath(game);
    if (!gameHandle) {
        if (create == Create::Yes)
            status = {RestoreCode::WorkFolderFailed, "cannot open " + game + ": " + std::strerror(errno)};
        return;
    }
    const FileIdentity gameSt = IdentityOfHandle(gameHandle->fd()).value_or(FileIdentity{});
    // Asked about the entry itself, not its target: only a linked Sarvo can be reached from a
    // second game folder, so only then is the owner's identity compared.
    const std::optional<FileIdentity> link = IdentityAt(gameHandle->fd(), kSarvoFolder, false);
    const bool linked = link && link->kind == FileIdentity::Kind::Link;
    if (create == Create::Yes && !MakeFolderAt(gameHandle->fd(), kSarvoFolder)) {
        status = {RestoreCode::WorkFolderFailed, "cannot create " + shownSarvo + ": " + std::strerror(errno)};
        return;
    }
    std::shared_ptr<FolderHandle> h;
    Result<WorkFolderCode> r = OpenOwnFolder(gameHandle->fd(), kSarvoFolder, true, h);
    if (r.Is(WorkFolderCode::Missing)) return;
    if (!r.Is(WorkFolderCode::Done)) {
        status = {r.Is(WorkFolderCode::Failed) ? RestoreCode::WorkFolderFailed : RestoreCode::WorkFolderRefused,
                  game + "/" + r.cause};
        return;
    }
    // Which game folder this Sarvo serves: a linked Sarvo that another game folder reaches too
    // would mix two games' snapshots and undo.
    std::string owner;
    const bool recorded = ReadOutsideFileAt(h->fd(), kOwnerName, owner, {4096, false}).Is(ReadCode::Done);
    const std::string mine = OwnerText(gameSt, game);
    if (linked && recorded && owner.rfind(std::string(kOwnerMagic) + "\n", 0) == 0) {
        // Lines: magic, "dev ino", path. The same folder by identity is this game folder, moved or not.
        std::string id;
        for (size_t i = 0, n = 0; i < owner.size(); ++i) {
            if (owner[i] == '\n' && ++n == 2) {
                // The text between the first and second line ends. The magic is 13 characters, so
                // the id starts at 14; for "5 42" the second line end is at 18 and four characters
                // are taken.
                id = owner.substr(std::strlen(kOwnerMagic) + 1, i - std::strlen(kOwnerMagic) - 1);
                break;
            }
        }
        const std::string myId = std::to_string(gameSt.device) + " " + std::to_string(gameSt.inode);
        if (id != myId) {
            std::string other = owner.substr(std::strlen(kOwnerMagic) + 1 + id.size() + 1);
            while (!other.empty() && other.back() == '\n') other.pop_back();
            status = {RestoreCode::WorkFolderRefused,
                      shownSarvo + "\tis the work folder of another game folder, " + other};
            return;
        }
    }
    for (const Fixed& f : kFixed) {
        Result<WorkFolderCode> c = CheckWorkFolder(h->fd(), f.name, f.marked);
        // A missing folder is no fault here, since Work and Trash are made on demand by
        // MakeWorkFolder.
        if (c.Is(WorkFolderCode::Done) || c.Is(WorkFolderCode::Missing)) continue;
        status = {c.Is(WorkFolderCode::Failed) ? RestoreCode::WorkFolderFailed : RestoreCode::WorkFolderRefused,
                  shownSarvo + "/" + c.cause};
        return;
    }
    // Comes after the checks, so a Sarvo that was refused is never claimed by overwriting its
    // owner. An unchanged record is not written again.
    if (create == Create::Yes && owner != mine && !WriteFileAtomically(h->Path() + "/" + kOwnerName, mine, 0600)) {
        status = {RestoreCode::WorkFolderFailed,
                  "cannot write " + shownSarvo + "/" + kOwnerName + ": " + std::strerror(errno)};
        return;
    }
    // Set last: `present` promises that the checks passed and that `handle` can be used.
    handle = std::move(h);
    present = true;
}

RestoreResult SarvoPaths::MakeWorkFolder(const std::string& name) const {
    if (!present) return {RestoreCode::WorkFolderFailed, shownSarvo + " is not open"};
    Result<WorkFolderCode> r = MakeMarkedFolder(handle->fd(), name);
    if (r.Is(WorkFolderCode::Done)) return RestoreCode::Done;
    return {r.Is(WorkFolderCode::Failed) ? RestoreCode::WorkFolderFailed : RestoreCode::WorkFolderRefused,
            shownSarvo + "/" + r.cause};
}

std::string SarvoPaths::Relative(const std::string& path) const {
    std::string rest;
    // Both spellings occur: through the handle, and by the name shown to the user.
    if (StartsWithFolder(path, sarvo, rest) || StartsWithFolder(path, shownSarvo, rest))
        return rest.empty() ? "Sarvo" : "Sarvo/" + rest;
    // Category folders (and the folders on the way) reached through links the player made, and
    // the work names beside them, are named by where they stand in the game folder.
    if (!rootsMade_) {
        // Where the category folders and the names beside them are, links followed: worked out
        // once, as the journal is written many times in a run.
        realGame_ = FollowLinks(game);
        for (const BackupCategory* c : kDownloadOrder) {
            const std::vector<std::string> parts = Components(ResolveCaseInsensitive(game, std::string(c->folder)));
            std::string prefix;
            for (size_t k = 0; k < parts.size(); ++k) {
                const std::string parentRel = prefix;
                prefix = prefix.empty() ? parts[k] : prefix + "/" + parts[k];
                const std::string real = FollowLinks(game + "/" + prefix);
                // Say a category's folder is X/Cache and /g/X/Cache links to /d/C. The table then
                // maps /g/X to X, /d/C to X/Cache, and /d/.parlo-new-<short> to
                // X/.parlo-new-<short>.
                roots_.emplace_back(real, prefix);
                if (k + 1 != parts.size()) continue;
                for (const char* kind : {".parlo-new-", ".parlo-old-", ".parlo-copy-"}) {
                    const std::string name = kind + std::string(c->shortName);
                    roots_.emplace_back(ParentFolder(real) + "/" + name,
                                        (parentRel.empty() ? "" : parentRel + "/") + name);
                }
            }
        }
        rootsMade_ = true;
    }
    // The longest matching folder wins, so a path is named after the nearest root around it.
    // `rest` is overwritten by later matches, hence the name is built at once.
    std::string best, bestRel;
    for (const auto& [real, rel] : roots_)
        if (real.size() > best.size() && StartsWithFolder(path, real, rest)) {
            best = real;
            bestRel = rest.empty() ? rel : rel + "/" + rest;
        }
    const std::string& realGame = realGame_;
    if (!best.empty()) return bestRel;
    // The game folder itself gives an empty name, just like a path outside it.
    if (StartsWithFolder(path, game, rest) || StartsWithFolder(path, realGame, rest)) return rest;
    return {};
}

bool SarvoPaths::FromRelative(const std::string& relative, std::string& path, bool resolve) const {
    if (relative.empty() || relative.find('\0') != std::string::npos) return false;
    const std::vector<std::string> parts = Components(relative);
    // An empty piece means a leading, doubled or trailing "/", so absolute paths are refused here
    // along with any ".." that could climb out.
    for (const std::string& p : parts)
        if (p.empty() || p == "." || p == "..") return false;
    if (parts[0] == "Sarvo") {
        // Sarvo itself, its journal and its locks cannot be named, only the fixed folders and what
        // lies in them.
        if (parts.size() < 2) return false;
        bool known = false;
        for (const Fixed& f : kFixed) known = known || parts[1] == f.name;
        if (!known) return false;
        // Drops the five letters of "Sarvo" and keeps the "/" after it.
        path = sarvo + relative.substr(5);
        return true;
    }
    for (const BackupCategory* c : kDownloadOrder) {
        const std::vector<std::string> folder = Components(c->folder);
        // Inside the category folder, or one of the folders on the way to it.
        size_t same = 0;
        while (same < parts.size() && same < folder.size() && EqualFolded(parts[same], folder[same])) ++same;
        // For the folder X/Cache, "x" and "X/cache/f" are accepted, while "X/Other" matches one
        // part of two and goes on to the work names.
        if (same == folder.size() || same == parts.size()) {
            path = resolve ? FollowLinks(game + "/" + relative) : game + "/" + relative;
            return true;
        }
        // A work name beside the category folder, or inside one.
        if (same == folder.size() - 1) {
            // Exists, because a name that ended here was accepted above. Unlike the folders, it
            // must match in case as well.
            const std::string& name = parts[same];
            for (const char* kind : {".parlo-new-", ".parlo-old-", ".parlo-copy-"})
                if (name == kind + std::string(c->shortName)) {
                    // Beside the category folder where it is now, links of the player's followed.
                    if (!resolve) {
                        path = game + "/" + relative;
                        return true;
                    }
                    // The reverse of the table in Relative: with X/Cache linked to /d/C,
                    // "X/.parlo-old-<short>/f" becomes "/d/.parlo-old-<short>/f". The category
                    // folder may be absent at this moment, as FollowLinks keeps names it cannot
                    // find.
                    const std::string real =
                        FollowLinks(game + "/" + ResolveCaseInsensitive(game, std::string(c->folder)));
                    std::string rest;
                    for (size_t k = same + 1; k < parts.size(); ++k) rest += (rest.empty() ? "" : "/") + parts[k];
                    path = ParentFolder(real) + "/" + name + (rest.empty() ? "" : "/" + rest);
                    return true;
                }
        }
    }
    return false;
}

RestoreResult ResolveCategoryPaths(const SarvoPaths& s, const BackupCategory& c, CategoryPaths& p) {
    // Clears what an earlier use left, since `missing` is only appended to.
    p = {};
    if (const std::string clash = CaseVariantClash(s.game, std::string(c.folder)); !clash.empty())
        return {RestoreCode::TwoSpellings, clash + "\tholds the same folder under two spellings"};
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
            const std::optional<FileIdentity> st = IdentityOf(next, false);
            if (!st) {
                // Only ENOENT means the folder is yet to be made; a refused permission, for one,
                // must not pass for a missing folder. No call may come between IdentityOf and this
                // test, or errno could change.
                if (errno != ENOENT)
                    return {RestoreCode::FolderInTheWay, "cannot examine " + next + ": " + std::strerror(errno)};
                exists = false;
            } else if (st->kind == FileIdentity::Kind::Link) {
                // A link the player made (a Cache on another disk): followed, as the backup does.
                std::error_code ec;
                std::string real = std::filesystem::canonical(next, ec).string();
                if (ec) return {RestoreCode::FolderInTheWay, next + " is a link that leads nowhere"};
                if (!std::filesystem::is_directory(real, ec))
                    return {RestoreCode::FolderInTheWay, next + " is a link to a file"};
                // Continuing from the real folder puts `parent`, and the work names in it, beside
                // the link's target rather than beside the link.
                next = real;
            } else if (st->kind != FileIdentity::Kind::Folder) {
                return {RestoreCode::FolderInTheWay, next + " is a file where a folder belongs"};
            }
        }
        // Once one component is missing, those after it are not examined. The category folder
        // itself is left out: with X absent, X/Cache lists only X.
        if (!exists && !last) p.missing.push_back(next);
        path = std::move(next);
        start = end + 1;
    }
    // Tested both ways: a category folder inside Sarvo would mix with the work folders, and one
    // that is the game folder or holds it would take the whole game along when moved aside.
    if (Within(path, s.sarvo) || Within(s.game, path))
        return {RestoreCode::FolderInTheWay,
                s.game + "/" + rel + " leads to " + path + ", into Sarvo or above the game folder"};
    const std::string tag(c.shortName);
    p.current = path;
    p.parent = ParentFolder(path);
    // These three prefixes are also spelled out in Relative and FromRelative; a change in one
    // place alone would leave the journal unable to name the folder.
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
