#pragma once
// The stand-in of the registry: a per-user settings file, $XDG_CONFIG_HOME/parlo/settings
// (else ~/.config/parlo/settings), one value per line as ROOT\KEY\PATH\VALUE=text with "\\",
// "\n" and "\r" escaped in the text. Read at every call, written atomically (temporary file and
// rename). Keys compare case-insensitively, as registry keys do.
#include <cstddef>
#include <string>
#include <string_view>

namespace parlo {

inline constexpr const char* kHkeyLocalMachine = "HKEY_LOCAL_MACHINE";

// The settings file in use.
std::string SettingsFilePath();

// Reads the value named by valuePath (key path, "\", value name) below `root`. Returns the
// length of the text, or -1 when the key or value is missing or the text plus its terminator
// does not fit `capacity` bytes (out is then cleared).
int RegistryReadString(std::string_view valuePath, std::string& out, size_t capacity,
                       std::string_view root = kHkeyLocalMachine);

// Stores the text under valuePath below `root`, creating the key. 1 on success, 0 on failure.
int RegistryWriteString(std::string_view valuePath, std::string_view text, std::string_view root = kHkeyLocalMachine);

}  // namespace parlo
