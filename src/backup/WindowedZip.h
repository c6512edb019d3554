#pragma once
// An archive opened for minizip through a window of the file kept in memory.
#include <string>

#include <unzip.h>

namespace parlo {

// minizip reads the directory and the local headers a few bytes at a time, seeking before each
// record; this keeps 64 KiB of the file and serves seeks inside it from memory. Only a regular
// file is opened, never through a link. Null when it cannot be opened as a ZIP archive.
unzFile OpenWindowedZip(const std::string& path);

}  // namespace parlo
