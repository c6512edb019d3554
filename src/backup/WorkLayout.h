#pragma once
// The work tree Parlo keeps below a game folder, spelled here only: Sarvo and its folders, the
// temporary archives' names, the folders a category's earlier states are kept in, and the
// creator that makes the tree when a game folder is set.
#include <string>

#include "backup/BackupCategory.h"

namespace parlo {

inline constexpr const char* kSarvoFolder = "Sarvo";
// Sarvo's folders and files, by their names in it.
inline constexpr const char* kOriginalName = "Original";  // one-time copies before the first restore
inline constexpr const char* kRecentName = "Recent";      // the folders as before the latest restore
inline constexpr const char* kTempName = "Temp";          // the archives of uploads and downloads
inline constexpr const char* kWorkName = "Work";          // what a run holds aside (Parlo's only)
inline constexpr const char* kTrashName = "Trash";        // garbage for the clean-up (Parlo's only)
inline constexpr const char* kJournalName = "restore.journal";
inline constexpr const char* kLockName = "parlo.lock";
inline constexpr const char* kCleanupLockName = "cleanup.lock";
inline constexpr const char* kOwnerName = "parlo.owner";      // the game folder Sarvo belongs to
inline constexpr const char* kKeptRecordName = "parlo.kept";  // what this machine last sent and fetched
// Sub-folders below the game folder, in the order they are created.
inline constexpr const char* kWorkFolders[] = {"Sarvo", "Sarvo/Original", "Sarvo/Recent", "Sarvo/Temp"};
inline constexpr const char* kTempFolder = "Sarvo/Temp/";

// gameFolder + "Sarvo/Temp/" + "__" + short name + ".zip": where an upload's archive is built and
// a download's is written, and where the kept ones stay.
std::string TempArchivePath(const std::string& gameFolder, const BackupCategory& category);
// Deletes the temporary archive of one category, or of all four. Missing files are ignored;
// nothing else in the temporary folder is touched.
void DeleteTempArchive(const std::string& gameFolder, const BackupCategory& category);
void DeleteTempArchives(const std::string& gameFolder);

// Below the game folder: "Sarvo/Recent/<short name>", the folder as it was before the latest
// restore, and "Sarvo/Original/<short name>", the one-time copy taken before the first.
std::string RecentFolderOf(const BackupCategory& category);
std::string OriginalFolderOf(const BackupCategory& category);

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
