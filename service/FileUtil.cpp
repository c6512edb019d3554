#include "service/FileUtil.h"

#include <fstream>
#include <sstream>

namespace parlo::service {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

}  // namespace parlo::service
