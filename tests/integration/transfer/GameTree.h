#pragma once
// A game folder for transfer tests and a way to see whether anything in it changed.
#include <filesystem>
#include <map>
#include <string>

#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace parlo::test {

// Every file below `root` except the work folders, with its content.
inline std::map<std::string, std::string> TreeOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = std::filesystem::relative(it->path(), root).generic_string();
        if (rel.rfind("Sarvo", 0) == 0) {
            // Not even walked: the clean-up child of an earlier command may be emptying its trash.
            it.disable_recursion_pending();
            continue;
        }
        out[rel] = it->is_regular_file() ? ReadFile(it->path()) : std::string("<dir>");
    }
    return out;
}

// Work folders and a few files in each of the four category folders.
inline void MakeGameFolder(const std::filesystem::path& root) {
    for (const char* f : {"Sarvo/Temp", "Sarvo/Recent", "Sarvo/Original"})
        std::filesystem::create_directories(root / f);
    WriteFile(root / "Interface/AddOns/Recount/Recount.lua", "-- recount\n" + std::string(3000, 'r'));
    WriteFile(root / "Interface/AddOns/Recount/Recount.toc", "## Title: Recount\n");
    WriteFile(root / "WTF/Account/HONG/SavedVariables/Recount.lua", "RecountDB = {}\n");
    WriteFile(root / "WTF/Config.wtf", "SET locale \"koKR\"\n");
    WriteFile(root / "Cache/WDB/koKR/creaturecache.wdb", RandomBytes(20000, 1));
    WriteFile(root / "Fonts/ARIALN.TTF", RandomBytes(50000, 2));
}

}  // namespace parlo::test
