/*
 * Decides from the disk's contents whether a folder is a game folder, and which flavour folders
 * lie directly below it. ResolveGameFolder combines the two tests: the folder itself comes first,
 * its children are looked at only when it is no game folder. Errors while reading a folder are not
 * reported; they end the listing, so an unreadable folder counts as holding no game.
 */
#include "gamefolder/GameFolderRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/AsciiCase.h"

namespace parlo {

namespace fs = std::filesystem;

namespace {

bool IsExecutableName(std::string_view name) {
    return std::any_of(kGameExecutables.begin(), kGameExecutables.end(),
                       [&](const char* exe) { return EqualNoCase(name, exe); });
}

std::string Slashed(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Lowers A to Z only, whatever the locale, so the sort order is the same on every system.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c += 32;
    return s;
}

// The position in the known list, or 5 for other names, which puts them after all known ones.
int FlavourRank(const std::string& name) {
    static constexpr const char* kKnown[] = {"_retail_", "_classic_", "_classic_era_", "_ptr_", "_beta_"};
    for (int i = 0; i < 5; ++i)
        if (EqualNoCase(name, kKnown[i])) return i;
    return 5;
}

}  // namespace

bool IsGameExecutable(std::string_view command) {
    // Both separators count, as commands may hold Windows or Unix paths. Without a separator the
    // whole text is the name.
    size_t cut = command.find_last_of("\\/");
    return IsExecutableName(cut == std::string_view::npos ? command : command.substr(cut + 1));
}

bool IsGameFolder(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        bool isFolder = it->is_directory(typeError);  // follows links
        if (isFolder && (EqualNoCase(name, "Interface") || EqualNoCase(name, "WTF"))) return true;
        if (!isFolder && !typeError && IsExecutableName(name) && it->exists(typeError))
            return true;  // not a dangling link
    }
    return false;
}

std::vector<std::string> FlavourFolders(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // The length test keeps out "_" and "__", which begin and end with an underscore but have
        // no name between.
        if (name.size() < 3 || name.front() != '_' || name.back() != '_' || !it->is_directory(typeError)) continue;
        if (IsGameFolder(it->path().string())) names.push_back(name);
    }
    // Directory order is unspecified, so the names are sorted: by rank, then without case, then by
    // bytes, which still orders names that differ only in case. "_ptr_" (3) comes before "_beta_"
    // (4), and "_abc_" (5) after both.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int ra = FlavourRank(a), rb = FlavourRank(b);
        if (ra != rb) return ra < rb;
        std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Slashed(folder) + name + "/");
    return paths;
}

GameFolderResolution ResolveGameFolder(const std::string& folder) {
    GameFolderResolution r;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        r.kind = GameFolderResolution::kMissing;
        return r;
    }
    // Tested before the children: a folder with its own Wow.exe is used itself, even if it also
    // holds a _retail_ folder.
    if (IsGameFolder(folder)) {
        r.kind = GameFolderResolution::kGame;
        r.folder = Slashed(folder);
        return r;
    }
    std::vector<std::string> flavours = FlavourFolders(folder);
    // A single flavour leaves nothing to choose, so it is used as if it had been named itself.
    if (flavours.size() == 1) {
        r.kind = GameFolderResolution::kGame;
        r.folder = flavours.front();
    } else if (!flavours.empty()) {
        r.kind = GameFolderResolution::kFlavours;
        r.flavours = std::move(flavours);
    } else {
        r.kind = GameFolderResolution::kNoGame;
    }
    return r;
}

}  // namespace parlo
