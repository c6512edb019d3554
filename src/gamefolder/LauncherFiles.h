#pragma once
// The two launcher files that name Wine prefixes elsewhere on disk: Lutris's game files and
// Steam's list of library folders. Only what prefix discovery needs is read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The `prefix:` of the top-level `game:` mapping of a Lutris game file (YAML as PyYAML writes
// it: plain, single-quoted or double-quoted scalars, folded over several lines, non-ASCII
// written as \u escapes). Nothing when the file names no prefix. The text is UTF-8.
std::optional<std::string> LutrisGamePrefix(std::string_view yaml);

// The library folders of a Steam libraryfolders.vdf: the "path" of each numbered entry, and
// the older form in which the numbered entry is the path itself. In file order.
std::vector<std::string> SteamLibraryFolders(std::string_view vdf);

}  // namespace parlo
