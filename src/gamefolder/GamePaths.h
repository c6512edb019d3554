#pragma once
// Paths the user types, and where the folder picker opens. Everything is relative to the home
// folder, never to the process's current directory.
#include <string>
#include <vector>

#include "gamefolder/WinePrefixes.h"

namespace parlo {

// A path typed into the game folder field or given with --game-folder: "~" and "~/..." are the
// home folder and below it, a relative path is taken below the home folder, an absolute path
// stays as it is. An empty text stays empty (nothing typed). `home` empty means HomeFolder().
std::string ExpandTypedPath(const std::string& typed, std::string home = {});

// The folder the picker opens at: the current game folder when it is a folder, else the drive_c
// of the first prefix in `prefixes`, else the home folder.
std::string PickerStartFolder(const std::string& currentGameFolder, const std::vector<WinePrefix>& prefixes,
                              std::string home = {});
// The same with the prefixes found below the home folder (FindWinePrefixes).
std::string PickerStartFolder(const std::string& currentGameFolder, std::string home = {});

}  // namespace parlo
