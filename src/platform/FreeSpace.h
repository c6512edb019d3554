#pragma once
// Where a path's data would land: its file system and the room left there.
#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

// The id of the file system that holds `path`, or of its nearest existing ancestor when the
// path does not exist yet (links followed). Nothing when no ancestor can be examined.
std::optional<uint64_t> FileSystemOf(const std::string& path);

// The bytes an unprivileged writer can still write on the file system of `path` (or of its
// nearest existing ancestor).
std::optional<uint64_t> FreeBytes(const std::string& path);

// The files and folders an unprivileged writer can still make there (UINT64_MAX where the file
// system has no fixed number of them).
std::optional<uint64_t> FreeInodes(const std::string& path);

}  // namespace parlo
