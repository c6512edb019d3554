/*
 * Splits form text at "&" and "=" and decodes the pieces into a map, from which ParamValue reads.
 */
#include "service/Form.h"

namespace parlo::service {
namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// With plusIsSpace, "a+b%21" gives "a b!". A cut-off "%4" at the end is copied as it stands.
std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

Params ParseForm(std::string_view text) {
    Params params;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        // Without a further "&", amp is npos and substr takes the whole rest.
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        // Decoding follows the splitting, so "%26" and "%3D" inside a value become plain
        // characters and not separators.
        std::string key = PercentDecode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
        // emplace leaves an existing key alone, so the first value wins.
        params.emplace(std::move(key), std::move(value));
    }
    return params;
}

// An absent key and an empty value look the same to the caller.
std::string ParamValue(const Params& params, std::string_view key) {
    auto it = params.find(std::string(key));
    return it == params.end() ? std::string() : it->second;
}

}  // namespace parlo::service
