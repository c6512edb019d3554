/*
 * Makes typed paths absolute and picks the folder where the picker opens. An empty `home` argument
 * stands for HomeFolder().
 */
#include "gamefolder/GamePaths.h"

#include <filesystem>
#include <system_error>

#include "platform/HomeFolder.h"

namespace parlo {

namespace fs = std::filesystem;

std::string ExpandTypedPath(const std::string& typed, std::string home) {
    if (typed.empty() || typed.front() == '/') return typed;
    if (home.empty()) home = HomeFolder();
    // With home /home/u, "~/wow" and "wow" both give /home/u/wow. "~name" is not expanded: it is
    // taken as a folder of that name below home.
    std::string rest = typed == "~" ? "" : typed.starts_with("~/") ? typed.substr(2) : typed;
    // Joining an empty rest would add a trailing "/" to the home folder.
    if (rest.empty()) return home;
    return (fs::path(home) / rest).lexically_normal().string();
}

std::string PickerStartFolder(const std::string& currentGameFolder, const std::vector<WinePrefix>& prefixes,
                              std::string home) {
    std::error_code ec;
    if (!currentGameFolder.empty() && fs::is_directory(currentGameFolder, ec)) return currentGameFolder;
    for (const WinePrefix& prefix : prefixes) {
        std::string driveC = prefix.path + "/drive_c";
        if (fs::is_directory(driveC, ec)) return driveC;
    }
    return home.empty() ? HomeFolder() : home;
}

std::string PickerStartFolder(const std::string& currentGameFolder, std::string home) {
    std::error_code ec;
    // Checked here as well, so that the prefixes are not searched for when the current folder will
    // do.
    if (!currentGameFolder.empty() && fs::is_directory(currentGameFolder, ec)) return currentGameFolder;
    return PickerStartFolder(currentGameFolder, FindWinePrefixes(home), home);
}

}  // namespace parlo
