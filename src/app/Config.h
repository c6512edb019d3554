#pragma once
// parlo.conf: the hosts of the three services, the login's client code and an optional CA file.
#include <optional>
#include <string>

#include "platform/UserDirs.h"  // ConfigDirectory()

namespace parlo {

struct Config {
    std::string backupHost;  // "host" or "host:port"
    std::string loginHost;
    std::string portalHost;
    std::string clientCode;  // 48 hexadecimal digits
    std::string caFile;      // empty: the system's trust store
    std::string source;      // the file it came from, empty for the built-in defaults
};

Config DefaultConfig();

// Reads the configuration: `explicitPath` when given (it must exist), else
// ConfigDirectory()/parlo.conf when it exists, else the defaults. On a malformed file, an unknown
// key or a bad value, returns nothing and sets `error` to a message naming the file and line.
std::optional<Config> LoadConfig(const std::string& explicitPath, std::string& error);

// Parses configuration text over the defaults; `name` is used in error messages.
std::optional<Config> ParseConfig(const std::string& text, const std::string& name, std::string& error);

}  // namespace parlo
