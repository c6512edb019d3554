/*
 * Turns lines of "key = value" text into a Config, starting from loopback defaults so that a key
 * left out keeps its default. LoadConfig picks the path and reads the file, then hands the text to
 * ParseConfig, which stops at the first bad line. Failure comes back as an empty optional with the
 * reason in `error`.
 */
#include "app/Config.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/ReadFile.h"
#include "protocol/Protocol.h"

namespace parlo {

namespace {

// Carriage return is in the set because getline leaves it on lines that end in CR LF; blanks
// inside the text stay.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ValidHost(const std::string& v) {
    if (v.empty()) return false;
    for (unsigned char c : v) {
        // The host is joined into a URL as it stands, so blanks, control bytes, non-ASCII bytes
        // and characters that would end or split the host part are refused.
        if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c >= 0x7f) return false;
    }
    size_t colon = v.rfind(':');
    // A value that begins with '[' skips the port check, since the colons of an IPv6 literal would
    // be taken for a port separator.
    if (colon != std::string::npos && v.front() != '[') {
        std::string port = v.substr(colon + 1);
        // At most five digits reach strtol, so it cannot overflow: "host:65536" gets this far and
        // fails the range test below, while "host:655360" fails here.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        long n = std::strtol(port.c_str(), nullptr, 10);
        if (n < 1 || n > 65535 || colon == 0) return false;
    }
    return true;
}

bool ValidClientCode(const std::string& v) {
    return v.size() == 48 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

Config DefaultConfig() {
    Config c;
    c.backupHost = "127.0.0.1:" + std::to_string(protocol::kDefaultHttpPort);
    c.loginHost = "127.0.0.1:" + std::to_string(protocol::kDefaultHttpsPort);
    c.portalHost = "127.0.0.1:" + std::to_string(protocol::kDefaultHttpPort);
    c.clientCode = protocol::kDefaultClientCode;
    return c;
}

std::optional<Config> ParseConfig(const std::string& text, const std::string& name, std::string& error) {
    Config c = DefaultConfig();
    c.source = name;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        error = name + ":" + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Only the first '=' splits, so "ca_file = a=b" gives the value "a=b".
        size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("expected \"key = value\"");
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (key == "backup_host" || key == "login_host" || key == "portal_host") {
            // The nested conditional names the field itself, so the assignment lands in it; a
            // repeated key overwrites the earlier value.
            if (!ValidHost(value)) return fail("\"" + key + "\" must be host or host:port");
            (key == "backup_host" ? c.backupHost : key == "login_host" ? c.loginHost : c.portalHost) = value;
        } else if (key == "client_code") {
            if (!ValidClientCode(value)) return fail("\"client_code\" must be 48 hexadecimal digits");
            c.clientCode = value;
        } else if (key == "ca_file") {
            c.caFile = value;
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    return c;
}

std::optional<Config> LoadConfig(const std::string& explicitPath, std::string& error) {
    // A few lines of settings; far more is no configuration.
    constexpr ReadLimits kConfigLimits{1u << 20, true};
    const std::string path = explicitPath.empty() ? ConfigDirectory() + "/parlo.conf" : explicitPath;
    std::string text;
    const Result<ReadCode> read = ReadOutsideFile(path, text, kConfigLimits);
    // A path given by the caller has no such fallback: its absence is reported as an error below.
    if (read.Is(ReadCode::Missing) && explicitPath.empty()) return DefaultConfig();
    if (!read.Is(ReadCode::Done)) {
        // "F: cannot be read: Permission denied", "F: cannot be read: it is a folder, not a regular file".
        std::string why = read.cause;
        if (why.starts_with(path + ": "))
            why.erase(0, path.size() + 2);
        else if (why.starts_with(path + " "))
            why = "it" + why.substr(path.size());
        error = path + ": cannot be read: " + why;
        return std::nullopt;
    }
    auto config = ParseConfig(text, path, error);
    // A relative CA file is found next to the configuration that names it.
    if (config && !config->caFile.empty() && std::filesystem::path(config->caFile).is_relative())
        config->caFile = (std::filesystem::path(path).parent_path() / config->caFile).string();
    return config;
}

}  // namespace parlo
