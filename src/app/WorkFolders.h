#pragma once
// The work tree below the game folder and the directory creator that makes it.
#include <string>

namespace parlo {

// Sub-folders below the game folder, in the order they are created.
inline constexpr const char* kWorkFolders[] = {"Sarvo", "Sarvo/Original", "Sarvo/Recent", "Sarvo/Temp"};
inline constexpr const char* kTempFolder = "Sarvo/Temp/";

// A path whose every directory but the last component can be created.
class DirectoryPath {
public:
    explicit DirectoryPath(std::string path);
    // Creates each missing directory of the path except its last component. A path of one
    // component creates nothing. False when a directory neither exists nor can be created.
    bool CreateParentDirectories() const;

private:
    std::string path_;
};

// Creates the four work folders below `gameFolder` (which ends with "/").
bool PrepareWorkFolders(const std::string& gameFolder);

}  // namespace parlo
