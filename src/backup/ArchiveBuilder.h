#pragma once
// Packs the chosen category folders into the temporary upload archives and checks their size.
// Every path is formed from the game folder (absolute, ending with "/"); the process's current
// directory is neither used nor changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "backup/BackupCategory.h"
#include "backup/UploadSelection.h"

namespace parlo {

class Prompter;

inline constexpr const char* kCreateArchiveMessage =
    "압축 파일을 생성할 수 없습니다./n/n해당 디렉토리에 쓰기 권한이 있는지 확인하시기 바랍니다.";
inline constexpr const char* kAddArchiveMessage = "압축 파일을 추가 할 수 없습니다.";
inline constexpr const char* kCloseArchiveMessage = "압축 파일을 종료하지 못하였습니다.";

// An archive holds at most this many entries; the next add fails.
inline constexpr int kMaxArchiveEntries = 65535;

struct BuildOptions {
    unsigned threads = 0;  // compression threads; 0 = one per core
};

// gameFolder + "Sarvo/Temp/" + "__" + short name + ".zip".
std::string TempArchivePath(const std::string& gameFolder, const BackupCategory& category);

// Builds the archive of each selected category in upload order. Negative: the build failed
// (later categories not built, archives written so far stay). 0: no selected folder held a file.
// Otherwise the number of archives built. Clears the selection of each category without files.
int BuildUploadArchives(const std::string& gameFolder, UploadSelection& selection, Prompter& prompter,
                        const BuildOptions& options = {});

// One category: -3 archive not created, -4 a file not added or the archive not finished,
// 0 the folder gave no file (the empty archive stays), 1 the archive holds at least one file.
int BuildCategoryArchive(const std::string& gameFolder, const BackupCategory& category, Prompter& prompter,
                         const BuildOptions& options = {});

// Adds every regular file below gameFolder + relativeFolder to the open minizip archive
// (a zipFile), entry names relative to the game folder, beginning with `entryPrefix` (the
// category folder as the archive spells it; defaults to relativeFolder). Depth-first in name
// order, symbolic links followed with loop protection, sockets/FIFOs/devices skipped.
// Returns the number of files added (0 when the folder cannot be listed), or -4 after a failed
// add, having shown the add message and closed the archive.
int AddFolderTree(void* zipFile, const std::string& gameFolder, const std::string& relativeFolder,
                  Prompter& prompter, const BuildOptions& options = {}, const std::string& entryPrefix = {});

// Deletes the temporary archive of the category with this short name, or all four for "All"
// (exact, case-sensitive). Missing files are ignored. Returns 1.
int DeleteTempArchives(const std::string& gameFolder, std::string_view which);

// The over-limit message for a total and a limit in bytes.
std::string UploadSizeMessage(uint64_t totalBytes, int64_t maxUploadLimit);

// -1 a selected archive's size cannot be read; 0 the 64-bit total exceeds the limit (message
// shown); 1 the upload may go on. Equal to the limit is allowed.
int CheckUploadSize(const std::string& gameFolder, const UploadSelection& selection, int64_t maxUploadLimit,
                    Prompter& prompter);

}  // namespace parlo
