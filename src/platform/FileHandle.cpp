#include "platform/FileHandle.h"

#include <cerrno>
#include <cstring>

namespace parlo {

bool CloseFile(FileHandle& file) {
    std::FILE* f = file.release();
    return f && std::fclose(f) == 0;
}

std::string ErrnoCause(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string ErrnoCause(std::string_view what, const std::string& path) { return ErrnoCause(what, path, errno); }

}  // namespace parlo
