/*
 * Compares file names without regard to case and finds the spelling a folder really holds. Pairs
 * of pure ASCII take a short path; other names are decoded to code points and compared by their
 * upper case. The folder search tries the exact name first and scans the entries only when that
 * lookup fails.
 */
#include "platform/NameMatch.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/AsciiCase.h"

namespace parlo {

namespace {

// A UTF-8 locale only for its case tables, whatever the process's own locale is.
locale_t CaseLocale() {
    // Made once and kept for the life of the process. It is null when neither locale exists, and
    // Upper then leaves non-ASCII letters as they are.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return loc;
}

// Decodes UTF-8 into code points; false on an invalid sequence.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // The number of continuation bytes the lead byte announces: 0xC3 >> 5 is 6, so 1 follows.
        // A stray continuation byte gives -1.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // i + n is the last byte of the sequence, so a text cut off inside a letter is refused
        // before s[i + k] could run past its end.
        if (n < 0 || i + n >= s.size()) return false;
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            unsigned char t = s[i + k];
            if ((t >> 6) != 2) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // The smallest code point for each length, to refuse overlong forms: C0 AF would decode to
        // 0x2F, which is below 0x80.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += n + 1;
    }
    return true;
}

char32_t Upper(char32_t c, locale_t loc) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

}  // namespace

bool NamesEqualNoCase(std::string_view a, std::string_view b) {
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) return EqualNoCase(a, b);
    std::vector<char32_t> x, y;
    if (!DecodeUtf8(a, x) || !DecodeUtf8(b, y)) return EqualNoCase(a, b);
    // Letters are paired by position, so É as one code point does not equal E followed by a
    // combining accent.
    if (x.size() != y.size()) return false;
    locale_t loc = CaseLocale();
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i] && Upper(x[i], loc) != Upper(y[i], loc)) return false;
    return true;
}

std::optional<std::string> FindNameNoCase(const std::string& folder, std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
    // symlink_status does not follow links, so a dangling link still counts as an entry.
    if (fs::symlink_status(fs::path(folder) / std::string(name), ec).type() != fs::file_type::not_found && !ec)
        return std::string(name);
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (NamesEqualNoCase(entry, name)) matches.push_back(std::move(entry));
    }
    if (matches.empty()) return std::nullopt;
    // Folder order is not fixed; taking the smallest keeps the answer stable, so Games wins over
    // games.
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace parlo
