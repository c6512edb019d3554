#include "backup/WorkLayout.h"

#include <filesystem>
#include <system_error>

#include "net/TextHelpers.h"

namespace parlo {

DirectoryPath::DirectoryPath(std::string path) : path_(std::move(path)) {}

bool DirectoryPath::CreateParentDirectories() const {
    // No component limit: the path buffers of the old platform do not apply here.
    const auto components = SplitPieces(path_, "/");
    if (!components || components->size() <= 1) return true;

    // A path that starts with "/" is absolute already; "./a/b" is relative to the current folder.
    std::string acc = (!path_.empty() && path_[0] == '/') ? "/" : "";
    for (size_t i = 0; i + 1 < components->size(); ++i) {
        if (i == 0 && path_[0] == '.') continue;
        if (!acc.empty() && acc.back() != '/') acc += "/";
        acc += (*components)[i];

        std::error_code ec;
        auto st = std::filesystem::symlink_status(acc, ec);
        if (std::filesystem::exists(st)) continue;  // any kind of entry counts as there
        if (!std::filesystem::create_directory(acc, ec) || ec) return false;
    }
    return true;
}

std::string TempArchivePath(const std::string& gameFolder, const BackupCategory& category) {
    return gameFolder + kTempFolder + std::string(category.archiveName);
}

std::string RecentFolderOf(const BackupCategory& category) { return "Sarvo/Recent/" + std::string(category.shortName); }

std::string OriginalFolderOf(const BackupCategory& category) {
    return "Sarvo/Original/" + std::string(category.shortName);
}

void DeleteTempArchive(const std::string& gameFolder, const BackupCategory& category) {
    std::error_code ec;
    std::filesystem::remove(TempArchivePath(gameFolder, category), ec);
}

void DeleteTempArchives(const std::string& gameFolder) {
    for (const BackupCategory* c : kUploadOrder) DeleteTempArchive(gameFolder, *c);
}

bool PrepareWorkFolders(const std::string& gameFolder) {
    for (const char* sub : kWorkFolders) {
        if (!DirectoryPath(gameFolder + sub + "/NONEED").CreateParentDirectories()) return false;
    }
    return true;
}

}  // namespace parlo
