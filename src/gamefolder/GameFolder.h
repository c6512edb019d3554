#pragma once
// Where the game folder comes from: the stored install path or the game's own value in a Wine
// prefix (automatic), or a folder the user picks or types (manual). The window-free steps of the
// game folder controls, shared by the Qt window and parlo-cli; the flows
// (commands/GameFolderFlow.h) word what they find and ask which flavour to use.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "gamefolder/GameFolderHolder.h"
#include "gamefolder/GameFolderSearch.h"

namespace parlo {

// The game's install path value below HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstallPathValue = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft\\InstallPath";
// Room for the stored path (with its terminator). Long paths are supported.
inline constexpr size_t kGameFolderCapacity = 4096;

// The path with "/" appended when it does not end with one (an empty path stays empty).
std::string WithTrailingSlash(std::string path);

struct GameFolderStep {
    Result<GameFolderCode> result;
    std::string folder;                      // Set, NotStored: the game folder now in use, ending with "/"
    std::vector<std::string> flavours;       // Choose: the flavour folders to choose from, _retail_ first
    std::optional<GameFolderOrigin> origin;  // LocateGameFolder: where the folder was found
};

// The automatic look (start-up and the automatic button): the settings store, then the Wine
// prefixes, stopping at the first place that names a game. Set: the game folder is set and its
// work folders prepared; a value from a prefix is used, not stored, so a moved prefix is
// followed. Choose: the place names several flavour folders; nothing is set. Missing: nothing
// found; the game folder is unchanged.
GameFolderStep LocateGameFolder(GameFolderHolder& ctx, const GameFolderSearch& search = FirstGameSearch());

// A folder the user named (picked, typed or passed; an absolute path, "/" optional). A game
// folder, or the one flavour folder below it, becomes the game folder, its work folders are
// prepared and, when `store`, it is stored as the install path (NotStored when the store refuses;
// the folder stays set for this run). Choose: several flavours; NoGame, NotThere: the game
// folder is unchanged and nothing is created anywhere.
GameFolderStep UseGameFolder(GameFolderHolder& ctx, const std::string& folder, bool store);

}  // namespace parlo
