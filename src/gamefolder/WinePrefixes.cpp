/*
 * Searches known places for Wine prefixes and turns Windows paths into paths on disk.
 * FindWinePrefixes sends each candidate folder through one PrefixList, which checks it, drops
 * repeats and keeps the order of discovery. The first place to name a folder decides its kind, so
 * the order of the calls there is part of the result. WindowsPathOnDisk works apart from that
 * search: it resolves the drive first, then walks the components one name at a time.
 */
#include "gamefolder/WinePrefixes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "gamefolder/LauncherFiles.h"
#include "platform/CauseLog.h"
#include "platform/HomeFolder.h"
#include "platform/NameMatch.h"
#include "platform/ReadFile.h"

namespace parlo {

namespace fs = std::filesystem;

namespace {

// A Lutris game file holds a few KiB, a Steam library list a few hundred at most.
constexpr ReadLimits kLauncherFileLimits{8u << 20, true};

// A launcher's file, or nothing: one that cannot be read (a folder or a FIFO under its name, no
// access, too large) is passed over, and the search goes on with the other places.
std::string ReadLauncherFile(const fs::path& file) {
    // A missing file is a normal case and is not logged; other failures are. Both give an empty
    // text, which the callers parse like any other.
    std::string text;
    const Result<ReadCode> r = ReadOutsideFile(file.string(), text, kLauncherFileLimits);
    if (r.Is(ReadCode::Done)) return text;
    if (!r.Is(ReadCode::Missing)) LogCause(r.cause);
    return {};
}

// The entries of a folder in byte order of their names; `suffix` keeps only names ending so.
std::vector<fs::path> Listing(const fs::path& folder, std::string_view suffix = {}) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends
    // and the entries gathered so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with(suffix)) entries.push_back(it->path());
    // Directory order is unspecified. Sorting keeps the result the same from run to run, including
    // which of two names for one folder is kept.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string NoTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

class PrefixList {
public:
    explicit PrefixList(std::string home) : home_(std::move(home)) {}

    // Adds `folder` when it is a prefix (or its "pfx" is) and was not added before.
    void Add(PrefixKind kind, const fs::path& folder, bool tryPfx = false) {
        std::string path = NoTrailingSlash(folder.string());
        if (path.empty()) return;
        // The folder itself is tried before its "pfx", so a folder that is a prefix is not
        // replaced by one inside it.
        if (!IsWinePrefix(path)) {
            if (!tryPfx || !IsWinePrefix(path + "/pfx")) return;
            path += "/pfx";
        }
        std::error_code ec;
        // The key resolves symlinks, so a folder reached by two routes, as when ~/.steam/steam
        // links to ~/.local/share/Steam, is added once. If resolving fails, the absolute
        // normalised path is the key. The list still reports the path as it was named.
        fs::path canonical = fs::canonical(path, ec);
        std::string key = ec ? fs::absolute(path, ec).lexically_normal().string() : canonical.string();
        if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return;
        seen_.push_back(key);
        prefixes_.push_back({kind, path});
    }
    // Every folder listed in `parent`.
    void AddChildren(PrefixKind kind, const fs::path& parent) {
        for (const fs::path& child : Listing(parent)) Add(kind, child, true);
    }
    // A path from a launcher's file: "~" means the home folder; relative paths are not taken.
    void AddNamed(PrefixKind kind, const std::string& path) {
        // With the home folder "/home/u", "~/Games/x" becomes "/home/u/Games/x"; "~other/x"
        // matches neither branch and is dropped.
        if (path == "~" || path.starts_with("~/"))
            Add(kind, home_ + path.substr(1), true);
        else if (path.starts_with("/"))
            Add(kind, path, true);
    }

    std::vector<WinePrefix> Take() { return std::move(prefixes_); }

private:
    std::string home_;
    std::vector<std::string> seen_;
    std::vector<WinePrefix> prefixes_;
};

}  // namespace

const char* PrefixKindName(PrefixKind kind) {
    switch (kind) {
        case PrefixKind::kWinePrefixVariable: return "WINEPREFIX";
        case PrefixKind::kWine: return "Wine";
        case PrefixKind::kLutris: return "Lutris";
        case PrefixKind::kBottles: return "Bottles";
        case PrefixKind::kSteam: return "Steam";
        case PrefixKind::kHeroic: return "Heroic";
    }
    return "Wine";
}

bool IsWinePrefix(const std::string& folder) {
    std::error_code ec;
    // Errors count as "no": a folder that cannot be examined is not a prefix, and no filesystem
    // error is thrown.
    return fs::is_regular_file(fs::path(folder) / "system.reg", ec) &&
           fs::is_directory(fs::path(folder) / "drive_c", ec);
}

std::vector<WinePrefix> FindWinePrefixes(std::string home, std::optional<std::string> winePrefix) {
    if (home.empty()) home = HomeFolder();
    home = NoTrailingSlash(home);
    // A winePrefix that is set but empty skips both the environment and the variable's entry. Only
    // an unset one falls back to $WINEPREFIX, where an empty value counts as unset.
    if (!winePrefix) {
        const char* env = std::getenv("WINEPREFIX");
        if (env && *env) winePrefix = env;
    }
    const fs::path h = home;
    PrefixList list(home);

    if (winePrefix && !winePrefix->empty()) list.AddNamed(PrefixKind::kWinePrefixVariable, *winePrefix);
    list.Add(PrefixKind::kWine, h / ".wine");

    for (const char* games :
         {".local/share/lutris/games", ".config/lutris/games", ".var/app/net.lutris.Lutris/data/lutris/games",
          ".var/app/net.lutris.Lutris/config/lutris/games"})
        for (const fs::path& file : Listing(h / games, ".yml"))
            if (auto prefix = LutrisGamePrefix(ReadLauncherFile(file))) list.AddNamed(PrefixKind::kLutris, *prefix);
    list.AddChildren(PrefixKind::kLutris, h / "Games");

    list.AddChildren(PrefixKind::kBottles, h / ".local/share/bottles/bottles");
    list.AddChildren(PrefixKind::kBottles, h / ".var/app/com.usebottles.bottles/data/bottles/bottles");

    // Roots and listed libraries may name the same folder twice; PrefixList drops the repeats, so
    // they are collected here without a check.
    std::vector<fs::path> libraries;
    for (const char* root :
         {".local/share/Steam", ".steam/steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
        libraries.push_back(h / root);
        for (const std::string& folder :
             SteamLibraryFolders(ReadLauncherFile(h / root / "steamapps/libraryfolders.vdf")))
            if (folder.starts_with("/")) libraries.push_back(folder);
    }
    for (const fs::path& library : libraries)
        for (const fs::path& app : Listing(library / "steamapps/compatdata")) list.Add(PrefixKind::kSteam, app / "pfx");

    list.AddChildren(PrefixKind::kHeroic, h / "Games/Heroic/Prefixes");
    list.AddChildren(PrefixKind::kHeroic, h / "Games/Heroic/Prefixes/default");
    return list.Take();
}

std::optional<std::string> WindowsPathOnDisk(const std::string& prefix, const std::string& windowsPath) {
    std::string_view p = windowsPath;
    if (p.starts_with("\\\\?\\") || p.starts_with("\\??\\")) p.remove_prefix(4);
    if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0]))) return std::nullopt;
    if (p.size() > 2 && p[2] != '\\' && p[2] != '/')
        return std::nullopt;  // "C:foo" is relative to a drive's current folder
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));

    const fs::path dosdevices = fs::path(prefix) / "dosdevices";
    const fs::path link = dosdevices / (std::string(1, letter) + ":");
    std::error_code ec;
    fs::path drive;
    // The link is tested first because is_directory would follow it. A relative target counts from
    // dosdevices: "../drive_c" gives PREFIX/drive_c.
    if (fs::is_symlink(link, ec)) {
        fs::path target = fs::read_symlink(link, ec);
        if (ec) return std::nullopt;
        drive = (target.is_absolute() ? target : dosdevices / target).lexically_normal();
    } else if (fs::is_directory(link, ec)) {
        drive = link;
    } else if (letter == 'c' && !fs::exists(link, ec)) {
        drive = fs::path(prefix) / "drive_c";
    } else {
        return std::nullopt;
    }
    if (!fs::is_directory(drive, ec)) return std::nullopt;

    std::vector<std::string> parts;
    size_t start = 2;
    // The index runs one past the last character so that the final component is closed too.
    // "C:\Games\WoW\" splits into "", "Games", "WoW" and "", and the empty ones are skipped.
    for (size_t i = 2; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '\\' && p[i] != '/') continue;
        std::string part(p.substr(start, i - start));
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the drive's root ".." has nothing to remove and is ignored: "C:\..\Games" is read
            // as "C:\Games".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string path = NoTrailingSlash(drive.string());
    for (const std::string& part : parts) {
        auto name = FindNameNoCase(path, part);
        if (!name) return std::nullopt;
        // A drive that is "/" itself must not add a second slash: "/" and "home" give "/home".
        path = (path == "/" ? "" : path) + "/" + *name;
    }
    return path;
}

}  // namespace parlo
