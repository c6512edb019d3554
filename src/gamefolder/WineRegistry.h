#pragma once
// Reads string values from a Wine registry file (a prefix's system.reg), never writing it.
//
// The file as Wine writes it:
//   WINE REGISTRY Version 2
//   ;; All keys relative to REGISTRY\\Machine
//   #arch=win64
//   [Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1700000000
//   #time=1dd91d4fcf375d6
//   "InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"
//   "Other"=str(2):"%ProgramFiles%\\W\xf6rld"
// Key names are written with doubled backslashes ("[" and "]" escaped too) and a time after the
// bracket; "#" lines are options, ";" lines comments. Texts are UTF-16 code units: printable
// ASCII as is, "\\" and "\"" escaped, control characters as \n \r \t \a \b \v \f \e or octal
// (three digits when a digit follows), everything above ASCII as \x with up to four hex digits
// (exactly four when a hex digit follows: "\x00e9f" is "éf"; surrogate pairs as two escapes).
// String values are "text", str:"text" (REG_SZ), str(2):"text" (REG_EXPAND_SZ) and
// str(7):"text" (REG_MULTI_SZ, whose first string is read). Key and value names compare
// ignoring case.
#include <string>
#include <string_view>

#include "base/Result.h"

namespace parlo {

enum class WineRegistryCode {
    kOk = 0,
    kUnreadable,       // the file cannot be opened or read
    kNotWineRegistry,  // its first line is not the Wine registry header
    kKeyMissing,
    kValueMissing,
    kNotText,         // the value is there but is not a string (dword:, hex:, a broken string)
    kNotConvertible,  // the text cannot be held in the system code page
};

// Reads the whole file: a regular file only, up to 256 MiB (a large prefix writes tens of MB).
Result<WineRegistryCode> ReadWineRegistryFile(const std::string& path, std::string& text);

// Looks up the string value `valueName` ("" for the key's default value, written "@") of the key
// `keyPath` (relative to the file's root, components separated by one "\", e.g.
// "Software\Blizzard Entertainment\World of Warcraft") in the text of a registry file. On kOk
// `out` holds the value in the system code page, up to its first NUL; otherwise it is cleared.
Result<WineRegistryCode> FindWineRegistryString(std::string_view fileText, std::string_view keyPath,
                                                std::string_view valueName, std::string& out);

// Both of the above.
Result<WineRegistryCode> ReadWineRegistryString(const std::string& path, std::string_view keyPath,
                                                std::string_view valueName, std::string& out);

}  // namespace parlo
