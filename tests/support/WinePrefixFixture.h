#pragma once
// Wine prefixes and game folders as the launchers leave them, for tests of the game folder look.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace parlo::test {

// The InstallPath keys as system.reg writes them (backslashes doubled).
inline constexpr const char* kWineKey64 = R"(Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft)";
inline constexpr const char* kWineKey32 = R"(Software\\Blizzard Entertainment\\World of Warcraft)";

// A prefix as Wine leaves it: system.reg with the InstallPath values (`values` pairs an escaped
// key with an escaped value), drive_c, and dosdevices linking c: and z:.
inline void MakeWinePrefix(const std::filesystem::path& prefix,
                           const std::vector<std::pair<const char*, std::string>>& values) {
    namespace fs = std::filesystem;
    std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
    for (const auto& [key, value] : values)
        reg += std::string("\n[") + key + "] 1797917185\n#time=1dd91d4fcf375d6\n\"InstallPath\"=\"" + value + "\"\n";
    WriteFile(prefix / "system.reg", reg);
    fs::create_directories(prefix / "drive_c/windows");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix / "dosdevices/z:");
}

// A game folder: its executable, a saved variable and an add-on.
inline void MakeGame(const std::filesystem::path& folder, const char* exe = "Wow.exe") {
    WriteFile(folder / exe, "MZ");
    WriteFile(folder / "Interface/AddOns/Bagnon/Bagnon.toc", "## Title: Bagnon " + folder.filename().string() + "\n");
    WriteFile(folder / "WTF/Account/HONG/SavedVariables/Bagnon.lua", "BagnonDB = {}\n");
}

}  // namespace parlo::test
