#pragma once
// File names compared as Windows compares them: ignoring case, for accented and other non-ASCII
// letters too (É matches é). Wine maps a Windows path to the disk this way, so a registry value
// written as "World of Warcraft" finds a folder named "world of warcraft".
#include <optional>
#include <string>
#include <string_view>

namespace parlo {

// Equal ignoring case. UTF-8 texts compare letter by letter by their upper case; a text that is
// not valid UTF-8 compares byte by byte, ignoring the case of ASCII letters only.
bool NamesEqualNoCase(std::string_view a, std::string_view b);

// The spelling on disk of the entry `name` in `folder`: the exact name when it exists, else the
// first entry (in byte order) that equals it ignoring case. Nothing when there is none or the
// folder cannot be read.
std::optional<std::string> FindNameNoCase(const std::string& folder, std::string_view name);

}  // namespace parlo
