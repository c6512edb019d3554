/*
 * Builds the path from environment variables, an empty one counting as unset; without HOME it
 * starts at ".".
 */
#include "platform/UserDirs.h"

#include <cstdlib>

namespace parlo {

std::string ConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/parlo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/parlo";
}

}  // namespace parlo
