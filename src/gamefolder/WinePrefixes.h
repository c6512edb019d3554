#pragma once
// The Wine prefixes a player has: where plain Wine, Lutris, Bottles, Steam (Proton) and Heroic
// leave them below the home folder. Only read, never written.
#include <optional>
#include <string>
#include <vector>

namespace parlo {

enum class PrefixKind {
    kWinePrefixVariable,  // $WINEPREFIX
    kWine,                // ~/.wine
    kLutris,
    kBottles,
    kSteam,
    kHeroic,
};

// A short ASCII name of the kind for listings: "WINEPREFIX", "Wine", "Lutris", "Bottles",
// "Steam", "Heroic".
const char* PrefixKindName(PrefixKind kind);

struct WinePrefix {
    PrefixKind kind = PrefixKind::kWine;
    std::string path;  // the prefix folder, without a trailing "/"
    bool operator==(const WinePrefix&) const = default;
};

// A prefix is a folder holding the file system.reg and the folder drive_c.
bool IsWinePrefix(const std::string& folder);

// Every prefix found, in this order, each folder once (the first place that names it counts):
//   $WINEPREFIX; ~/.wine;
//   Lutris: the `game: prefix:` of ~/.local/share/lutris/games/*.yml, ~/.config/lutris/games/*.yml
//     and their Flatpak copies below ~/.var/app/net.lutris.Lutris/{data,config}/lutris/games,
//     then the folders of ~/Games;
//   Bottles: ~/.local/share/bottles/bottles/* and ~/.var/app/com.usebottles.bottles/data/bottles/bottles/*;
//   Steam: steamapps/compatdata/*/pfx below ~/.local/share/Steam, ~/.steam/steam,
//     ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and every library folder their
//     steamapps/libraryfolders.vdf lists;
//   Heroic: ~/Games/Heroic/Prefixes/* and ~/Games/Heroic/Prefixes/default/*.
// Folders of a listing are taken in byte order of their names. A listed folder that is not a
// prefix itself but whose "pfx" is (the layout Proton makes) counts as that prefix.
// `home` empty means HomeFolder(); `winePrefix` unset means the environment's $WINEPREFIX.
std::vector<WinePrefix> FindWinePrefixes(std::string home = {}, std::optional<std::string> winePrefix = std::nullopt);

// The folder on disk of the Windows path `windowsPath` (such as "C:\Games\WoW\", "\" or "/"
// separated) inside `prefix`: the drive through the link PREFIX/dosdevices/<letter>: (c: is
// drive_c when that link is missing), then each component matched ignoring case against the
// names on disk, as Windows does. Nothing when the path is not a drive path or a component is
// not there. The result has no trailing "/".
std::optional<std::string> WindowsPathOnDisk(const std::string& prefix, const std::string& windowsPath);

}  // namespace parlo
