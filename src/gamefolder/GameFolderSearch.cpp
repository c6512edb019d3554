/*
 * Looks for game folders in the stored install path and then in the registry files of the Wine
 * prefixes. LocateGameFolders passes each find to its `take` lambda: the first becomes the
 * location's `use` and `origin`, later ones go to `others` unless SeenFolders knows them. With
 * search.all false it returns at the first find, so later prefixes are not read. A stored path
 * that no longer names a game does not stop the search; the prefixes are tried next.
 */
#include "gamefolder/GameFolderSearch.h"

#include "platform/CauseLog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "gamefolder/GameFolder.h"
#include "gamefolder/GamePaths.h"
#include "gamefolder/WineRegistry.h"
#include "platform/SettingsStore.h"

namespace parlo {

namespace fs = std::filesystem;

namespace {

bool NamesGame(const GameFolderResolution& r) {
    return r.kind == GameFolderResolution::kGame || r.kind == GameFolderResolution::kFlavours;
}

// Flattens a resolution to single folders, so that a set of flavours is compared and listed one by
// one.
std::vector<std::string> FoldersOf(const GameFolderResolution& r) {
    if (r.kind == GameFolderResolution::kGame) return {r.folder};
    if (r.kind == GameFolderResolution::kFlavours) return r.flavours;
    return {};
}

// Counts each game folder once, however it was reached (links, a trailing "/", "..").
class SeenFolders {
public:
    bool Add(const std::string& folder) {
        std::error_code ec;
        // canonical follows links but needs the path to exist; when it fails, the path is tidied
        // as text instead. If /home/u/wow links to /games/wow, both give the key "/games/wow" and
        // the second is refused.
        fs::path canonical = fs::canonical(folder, ec);
        std::string key = ec ? fs::path(folder).lexically_normal().string() : canonical.string();
        if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
        keys_.push_back(key);
        return true;
    }

private:
    std::vector<std::string> keys_;
};

}  // namespace

std::vector<std::pair<std::string, GameFolderResolution>> PrefixInstallPaths(const std::string& prefix) {
    std::vector<std::pair<std::string, GameFolderResolution>> found;
    std::string text;
    if (Result<WineRegistryCode> r = ReadWineRegistryFile(prefix + "/system.reg", text); !r.Is(WineRegistryCode::kOk)) {
        // symlink_status looks at the entry itself, so a system.reg that is a dangling link counts
        // as present and its cause is logged.
        std::error_code ec;
        // A prefix without a registry is no news; one that cannot be read is.
        if (std::filesystem::symlink_status(prefix + "/system.reg", ec).type() != std::filesystem::file_type::not_found)
            LogCause(r.cause);
        return found;
    }
    // A key that is absent, has no path on this disk or leads to no game is passed over, and the
    // next is tried. Both keys may lead to the same folder; duplicates are left to the caller.
    for (const char* key : kWineInstallPathKeys) {
        std::string value;
        if (!FindWineRegistryString(text, key, kWineInstallPathName, value).Is(WineRegistryCode::kOk)) continue;
        auto folder = WindowsPathOnDisk(prefix, value);
        if (!folder) continue;
        GameFolderResolution r = ResolveGameFolder(*folder);
        if (NamesGame(r)) found.emplace_back(value, std::move(r));
    }
    return found;
}

GameFolderLocation LocateGameFolders(const GameFolderSearch& search) {
    GameFolderLocation location;
    SeenFolders seen;
    auto take = [&](GameFolderOrigin origin, const GameFolderResolution& r) {
        if (!location.origin) {
            location.use = r;
            location.origin = origin;
            // The folders in use are recorded too, or finding them again in a prefix would list
            // them under `others`.
            for (const std::string& folder : FoldersOf(r)) seen.Add(folder);
            return;
        }
        for (const std::string& folder : FoldersOf(r))
            if (seen.Add(folder)) location.others.push_back({folder, origin});
    };

    // A value given in search.stored replaces the settings store, even when it is empty: then no
    // stored path is tried. A negative return from the read is treated as nothing stored.
    std::string stored;
    if (search.stored)
        stored = *search.stored;
    else if (RegistryReadString(kInstallPathValue, stored, kGameFolderCapacity, kHkeyLocalMachine) < 0)
        stored.clear();
    if (!stored.empty()) {
        GameFolderResolution r = ResolveGameFolder(ExpandTypedPath(stored, search.home));
        GameFolderOrigin origin;  // field by field: GCC 12 misreads the braced form as uninitialised
        // The text as it was read, not the expanded path, so that the origin shows what is really
        // stored.
        origin.value = stored;
        if (NamesGame(r)) take(origin, r);
    }
    if (location.origin && !search.all) return location;

    for (const WinePrefix& prefix : FindWinePrefixes(search.home, search.winePrefix)) {
        for (auto& [value, r] : PrefixInstallPaths(prefix.path)) {
            take({GameFolderOrigin::kWinePrefix, prefix, value}, r);
            if (!search.all) return location;
        }
    }
    if (!location.origin) location.use.kind = GameFolderResolution::kNoGame;
    return location;
}

}  // namespace parlo
