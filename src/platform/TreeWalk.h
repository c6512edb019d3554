#pragma once
// Lists every regular file below a folder for the archive builder: depth-first, names in byte
// order, symbolic links followed (a folder already on the current path is not entered twice),
// sockets, FIFOs and devices skipped.
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

struct WalkedFile {
    std::string relative;  // below the walked folder, "/"-separated, no leading "/"
    uint64_t size = 0;
    int64_t mtime = 0;      // seconds since the epoch
    bool readOnly = false;  // no write permission for the owner
    int64_t mtimeNs = 0;    // the same in nanoseconds, for telling a change apart
    unsigned mode = 0;      // permission bits
};

enum class WalkResult {
    Done,     // `files` holds the listing
    Missing,  // the folder does not exist (or is not a folder)
    Failed,   // a folder below could not be read; `error` names it
};

WalkResult WalkFiles(const std::string& folder, std::vector<WalkedFile>& files, std::string& error);

// The existing spelling of `relative` below `base` with each component matched ignoring ASCII
// case (an exact match preferred). Components that do not exist keep their given spelling.
std::string ResolveCaseInsensitive(const std::string& base, const std::string& relative);

// As Windows does under Wine, a folder is found whatever its case; but when one folder on the way
// is there under two spellings (Interface and interface), which one is meant cannot be told. Empty
// when there is no such clash, else the two names.
std::string CaseVariantClash(const std::string& base, const std::string& relative);

}  // namespace parlo
