#pragma once
// The one way to read a file Parlo did not write itself (/proc, Wine registries, launcher files,
// the settings store, the journal, the configuration). It never throws and never blocks on a
// FIFO or a device: only a regular file is read, up to a size the caller chooses, and every
// failure comes back with its cause.
#include <cstddef>
#include <functional>
#include <string>

#include "base/Result.h"
#include "platform/FileIdentity.h"

namespace parlo {

enum class ReadCode {
    Done = 0,
    Missing = -1,     // nothing under the name (or a /proc entry that vanished)
    NotRegular = -2,  // a folder, FIFO, device, socket, or a link where links are refused
    TooLarge = -3,    // longer than the caller's cap
    Failed = -4,      // any other error (EACCES, EIO, ESRCH, ...)
};

struct ReadLimits {
    size_t maxBytes = 16u << 20;
    bool followLink = true;  // false: a link under the name itself is NotRegular
};

// Reads the whole file into `out` (cleared first). The cause names the path and the errno text.
Result<ReadCode> ReadOutsideFile(const std::string& path, std::string& out, ReadLimits limits = {});

// The same relative to an open folder (dirFd from open(O_DIRECTORY)).
Result<ReadCode> ReadOutsideFileAt(int dirFd, const std::string& name, std::string& out, ReadLimits limits = {});

// A regular file of any size (a link under the name is refused), handed to `piece` a megabyte at
// a time; `opened` is the identity of the file that was read.
Result<ReadCode> ReadFileInPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece,
                                  FileIdentity& opened);

}  // namespace parlo
