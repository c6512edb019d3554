/*
 * Converts between UTF-8 and the locale's code set for text that is about to be shown. Output for
 * a terminal is first made harmless and then converted, while file names go the other way, into
 * UTF-8, before they join a text.
 */
#include "commands/ShownText.h"

#include <algorithm>
#include <optional>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/TerminalText.h"

namespace parlo {

namespace {

bool IsUtf8Name(const std::string& codeSet) { return EqualNoCase(codeSet, "UTF-8") || EqualNoCase(codeSet, "UTF8"); }

// The length of the UTF-8 sequence a (valid) lead byte starts.
size_t SequenceLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4; }

}  // namespace

std::string ToLocaleText(std::string_view text, const std::string& codeSet) {
    const std::string safe = TerminalSafe(text, true);
    if (IsUtf8Name(codeSet)) return safe;
    // The whole text is tried first; the slower loop below runs only when that conversion fails.
    if (std::optional<std::string> whole = ConvertCodePage(safe, "UTF-8", codeSet.c_str())) return *whole;
    // A character the code set lacks: "?" for it, one character at a time.
    std::string out;
    for (size_t i = 0; i < safe.size();) {
        // Steps by whole characters so that a lacking one gives a single "?": lead byte 0xC3 takes
        // 2 bytes, not two marks. The minimum keeps the step inside the string.
        const size_t n = std::min(SequenceLength(static_cast<unsigned char>(safe[i])), safe.size() - i);
        const std::optional<std::string> one = ConvertCodePage(safe.substr(i, n), "UTF-8", codeSet.c_str());
        out += one ? *one : "?";
        i += n;
    }
    return out;
}

std::string ToLocaleText(std::string_view text) { return ToLocaleText(text, SystemCodePage()); }

std::string PathInText(std::string_view path) {
    const std::string codeSet = SystemCodePage();
    if (IsUtf8Name(codeSet)) return std::string(path);
    const std::string replacement(kUtf8StandIn);
    return ConvertCodePage(std::string(path), codeSet.c_str(), "UTF-8", &replacement).value_or(std::string(path));
}

std::string ShownUtf8(std::string_view text) {
    const std::string replacement(kUtf8StandIn);
    // Converting from UTF-8 to itself changes only invalid bytes; a failed conversion gives an
    // empty text.
    return ConvertCodePage(std::string(text), "UTF-8", "UTF-8", &replacement).value_or(std::string());
}

}  // namespace parlo
