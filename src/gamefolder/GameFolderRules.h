#pragma once
// What makes a folder a game folder, and the flavour folders (_retail_, _classic_, ...) that a
// folder above them holds. Every folder a user picks, types or passes with --game-folder, and
// every folder found in a Wine prefix, goes through ResolveGameFolder before the work folders are
// made below it: a folder that holds no game never gets a "Sarvo".
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The game's executables, in any case.
inline constexpr std::array<const char*, 5> kGameExecutables = {"Wow.exe", "WowClassic.exe", "Wow-64.exe", "WowT.exe",
                                                                "WowB.exe"};

// True when the last component of `command` (after its last "\" or "/") is one of the game's
// executables, ignoring case: "C:\Program Files (x86)\World of Warcraft\_retail_\Wow.exe".
bool IsGameExecutable(std::string_view command);

// A game folder holds one of the executables (any entry that is not a folder) or an `Interface`
// or `WTF` folder; names in any case.
bool IsGameFolder(const std::string& folder);

// The flavour folders of `folder`: each child named _NAME_ that is a game folder, paths ending
// with "/". _retail_ first, then _classic_, _classic_era_, _ptr_, _beta_, then the others by name.
std::vector<std::string> FlavourFolders(const std::string& folder);

struct GameFolderResolution {
    enum Kind {
        kGame,      // `folder` is the game folder to use
        kFlavours,  // several flavour folders: the user picks one of `flavours`
        kNoGame,    // the folder holds no game
        kMissing,   // there is no such folder
    } kind = kNoGame;
    std::string folder;                 // kGame: ends with "/"
    std::vector<std::string> flavours;  // kFlavours: in FlavourFolders' order, each ending with "/"
    bool operator==(const GameFolderResolution&) const = default;
};

// A folder that is a game folder is used as it is; otherwise its one flavour folder is used, or
// its several are offered; otherwise it holds no game. `folder` may end with "/" or not.
GameFolderResolution ResolveGameFolder(const std::string& folder);

}  // namespace parlo
