#pragma once
// A C stream that closes itself on every way out, and the errno text that names a file.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace parlo {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle OpenFile(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

// A new regular file for writing, made as CreateFreshFile makes it (WorkFolder.h); null with errno.
FileHandle OpenFreshFile(const std::string& path);

// Closes the stream and tells whether everything written reached the file.
bool CloseFile(FileHandle& file);

// A stream of its own over the file that `fd` is open on (a duplicate of it, so that the stream
// and the descriptor close apart); null when it cannot be had.
std::FILE* StreamOverCopy(int fd, const char* mode);
// Closes a descriptor that is not needed any more (nothing to tell when it fails).
void CloseDescriptor(int fd);

// "<what> <path>: <the text of errno>", for the cause of a failed file operation. Read errno
// right after the call that failed.
std::string ErrnoCause(std::string_view what, const std::string& path);
std::string ErrnoCause(std::string_view what, const std::string& path, int error);

}  // namespace parlo
