#pragma once
// parlo.conf: the hosts of the three services, the login's client code and an optional CA file.
#include <optional>
#include <string>

#include "platform/UserDirs.h"  // ConfigDirectory()

namespace parlo {

// Ports of the bundled service; the built-in configuration points at them on loopback.
inline constexpr int kDefaultHttpPort = 18080;
inline constexpr int kDefaultHttpsPort = 18443;
inline constexpr const char* kDefaultClientCode = "a7c3f0e18d6b29a4c0f57e3d9b1a60c8f2e4d7b3a9c5061e";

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
