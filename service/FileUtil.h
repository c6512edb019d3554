#pragma once
// Small file helpers of the service: whole-file reads and atomic replacement.
#include <filesystem>
#include <optional>
#include <string>

namespace parlo::service {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so that readers see either the old or the new content. `mode` is the file's permission.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& content, unsigned mode = 0644);

}  // namespace parlo::service
