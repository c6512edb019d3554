/*
 * Moves files between raw descriptors and C streams; when fdopen fails, the descriptor made for it
 * is closed.
 */
#include "platform/FileHandle.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/WorkFolder.h"

namespace parlo {

FileHandle OpenFreshFile(const std::string& path) {
    const int fd = CreateFreshFile(path);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // close may change errno, which the caller reads to learn why fdopen failed.
        const int err = errno;
        close(fd);
        errno = err;
    }
    return FileHandle(f);
}

bool CloseFile(FileHandle& file) {
    // Released first so that the handle does not close it a second time; fclose flushes, so late
    // write errors show here.
    std::FILE* f = file.release();
    return f && std::fclose(f) == 0;
}

std::string ErrnoCause(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string ErrnoCause(std::string_view what, const std::string& path) { return ErrnoCause(what, path, errno); }

std::FILE* StreamOverCopy(int fd, const char* mode) {
    // The copy still shares its file offset with `fd`.
    const int copy = dup(fd);
    if (copy < 0) return nullptr;
    std::FILE* f = fdopen(copy, mode);
    if (!f) close(copy);
    return f;
}

void CloseDescriptor(int fd) {
    if (fd >= 0) close(fd);
}

}  // namespace parlo
