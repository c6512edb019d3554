#pragma once
// Where the game folder comes from when nobody passes one: the settings store first (the user's
// own choice), then the game's own InstallPath in the system.reg of each Wine prefix found.
// The value found in a prefix is used, not stored, so that a moved prefix is followed.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamefolder/GameFolderRules.h"
#include "gamefolder/WinePrefixes.h"

namespace parlo {

// The keys of the game's InstallPath in a prefix's system.reg: the 64-bit prefix's 32-bit view
// first, then the key of a 32-bit prefix.
inline constexpr std::array<const char*, 2> kWineInstallPathKeys = {
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft",
    "Software\\Blizzard Entertainment\\World of Warcraft"};
inline constexpr const char* kWineInstallPathName = "InstallPath";

struct GameFolderOrigin {
    enum Source { kSettingsStore, kWinePrefix } source = kSettingsStore;
    WinePrefix prefix;  // kWinePrefix: the prefix's kind and folder
    std::string value;  // the text read: the stored path, or the Windows path of InstallPath
    bool operator==(const GameFolderOrigin&) const = default;
};

struct FoundGameFolder {
    std::string folder;  // ends with "/"
    GameFolderOrigin origin;
    bool operator==(const FoundGameFolder&) const = default;
};

struct GameFolderLocation {
    // The first place that names a game. kGame: use `use.folder`; kFlavours: the user picks one
    // of `use.flavours`; kNoGame: nothing was found (`origin` is then empty).
    GameFolderResolution use;
    std::optional<GameFolderOrigin> origin;
    // Every other game folder found, in search order, each once (flavour folders one by one).
    std::vector<FoundGameFolder> others;
};

struct GameFolderSearch {
    std::string home;                       // empty: HomeFolder()
    std::optional<std::string> winePrefix;  // unset: $WINEPREFIX
    std::optional<std::string> stored;      // unset: the settings store's InstallPath
    bool all = true;                        // false: stop at the first game (start-up, automatic mode)
};

// What start-up and automatic mode search: everything as the environment has it, up to the first game.
inline GameFolderSearch FirstGameSearch() {
    GameFolderSearch search;
    search.all = false;
    return search;
}

// The game folders of the prefix's InstallPath values that resolve to a game (or flavour
// choices), in kWineInstallPathKeys order, each with its Windows path.
std::vector<std::pair<std::string, GameFolderResolution>> PrefixInstallPaths(const std::string& prefix);

GameFolderLocation LocateGameFolders(const GameFolderSearch& search = {});

}  // namespace parlo
