#pragma once
// Code page conversion through iconv.
#include <optional>
#include <string>

namespace parlo {

// Converts between two iconv encodings. Returns nothing when the text cannot be converted.
// With a `replacement`, an invalid or unconvertible source sequence is skipped `skip` bytes at a
// time and the replacement (already in the target encoding) written in its place.
std::optional<std::string> ConvertCodePage(const std::string& text, const char* from, const char* to,
                                           const std::string* replacement = nullptr, size_t skip = 1);

// The encoding of the program's narrow texts: the locale's codeset. A plain-ASCII locale ("C")
// counts as UTF-8, because the program's own messages are UTF-8.
std::string SystemCodePage();
// For tests and for a start-up that knows better; empty restores the locale's codeset.
void SetSystemCodePage(const std::string& name);

// The code page of ZIP entry names.
inline constexpr const char* kOemCodePage = "CP949";

}  // namespace parlo
