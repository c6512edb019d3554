#pragma once
// Small file helpers of the service: whole-file reads through the one reader of outside files
// (writes: platform/AtomicFile.h).
#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/ReadFile.h"

namespace parlo::service {

enum class FileRead { Read, Missing, Failed };

// Reads `path` whole into `out`. Failed (a folder, a device, no permission, an I/O error, too
// large) sets `error` to a sentence naming the file and why.
FileRead ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& error);

// Removes the temporary files that uploads cut short by a crash left in every member's folder;
// returns how many went.
size_t RemoveStaleUploads(const std::filesystem::path& membersDir);

}  // namespace parlo::service
