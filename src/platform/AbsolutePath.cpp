/*
 * Resolves relative paths against the current working directory, falling back to the unchanged
 * input on failure.
 */
#include "platform/AbsolutePath.h"

#include <filesystem>
#include <system_error>

namespace parlo {

std::string AbsolutePath(const std::string& path) {
    const std::filesystem::path p(path);
    if (path.empty() || p.is_absolute()) return path;
    std::error_code ec;
    const std::string abs = std::filesystem::absolute(p, ec).string();
    return ec ? path : abs;
}

std::string AbsoluteFolder(const std::string& folder) {
    std::string abs = AbsolutePath(folder);
    // An empty folder stays empty, since a lone slash would name the root.
    if (!abs.empty() && abs.back() != '/') abs += '/';
    return abs;
}

}  // namespace parlo
