/*
 * Filters text in one of two ways. In UTF-8 it goes sequence by sequence, copying valid ones whole
 * and replacing controls and stray bytes; in other code pages it judges single bytes. The
 * one-argument form picks the way from the system code page's name.
 */
#include "platform/TerminalText.h"

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"

namespace parlo {

namespace {

bool IsC0OrDel(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }

// The length of the valid UTF-8 sequence at `s`, 0 when there is none.
size_t Utf8Length(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid, so b(i) below stays within `s`.
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xc0) != 0x80) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (n == 2 && c < 0xc2) return 0;
    // E0 80 80 would be an overlong U+0000, and ED A0 80 the surrogate U+D800.
    if (n == 3 && ((c == 0xe0 && b(1) < 0xa0) || (c == 0xed && b(1) >= 0xa0))) return 0;
    if (n == 4 && ((c == 0xf0 && b(1) < 0x90) || c > 0xf4 || (c == 0xf4 && b(1) >= 0x90))) return 0;
    return n;
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    if (!utf8) {
        for (unsigned char c : text) {
            if (IsC0OrDel(c))
                out += kByteStandIn;
            else
                out += static_cast<char>(c);
        }
        return out;
    }
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = Utf8Length(text.substr(i));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080-U+009F: 0xC2 followed by 0x80-0x9F.
        const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (n == 0 || c1 || (n == 1 && IsC0OrDel(c))) {
            out += kUtf8StandIn;
            i += n == 0 ? 1 : n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string TerminalSafe(std::string_view text) {
    const std::string cp = SystemCodePage();
    return TerminalSafe(text, EqualNoCase(cp, "UTF-8") || EqualNoCase(cp, "UTF8"));
}

}  // namespace parlo
