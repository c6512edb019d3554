/*
 * Answers for paths that need not exist yet: each query first cuts the path back to an ancestor
 * stat can reach, then asks about the file system there.
 */
#include "platform/FreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace parlo {

namespace {

// `path` cut back to its nearest existing ancestor ("/" at worst).
std::string Existing(std::string path) {
    struct stat st;
    // With only "/a" present, "/a/b/c" shrinks to "/a/b", then "/a"; a relative "x/y" with no "x"
    // ends at ".".
    while (!path.empty() && stat(path.c_str(), &st) != 0) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        size_t cut = path.rfind('/');
        if (cut == std::string::npos) return ".";
        path = cut == 0 ? "/" : path.substr(0, cut);
        // Cutting "/" gives "/" again, so the loop has to stop here.
        if (path == "/") break;
    }
    return path.empty() ? "." : path;
}

}  // namespace

std::optional<uint64_t> FileSystemOf(const std::string& path) {
    struct stat st;
    if (stat(Existing(path).c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_dev);
}

std::optional<uint64_t> FreeBytes(const std::string& path) {
    struct statvfs vs;
    if (statvfs(Existing(path).c_str(), &vs) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1000 at 4096 is
    // 4096000 bytes.
    return static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize);
}

std::optional<uint64_t> FreeInodes(const std::string& path) {
    struct statvfs vs;
    if (statvfs(Existing(path).c_str(), &vs) != 0) return std::nullopt;
    if (vs.f_files == 0) return UINT64_MAX;  // no fixed inode table (btrfs, some network file systems)
    return static_cast<uint64_t>(vs.f_favail);
}

}  // namespace parlo
