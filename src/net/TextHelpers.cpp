#include "net/TextHelpers.h"

#include "platform/CodePage.h"

namespace parlo {

namespace {

// Calls `take(piece)` for each non-empty piece in order, until it returns false. Separators are
// matched leftmost first and never overlap; the search resumes right behind each one, so the
// text is read once.
template <typename Take>
void ForEachPiece(std::string_view text, std::string_view separator, Take take) {
    if (separator.empty()) {
        if (!text.empty()) take(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        const size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start && !take(text.substr(start, end - start))) return;
        if (at == std::string_view::npos) return;
        start = at + separator.size();
    }
}

}  // namespace

std::string_view CutPiece(std::string_view piece, size_t limit) { return piece.substr(0, limit == 0 ? 0 : limit - 1); }

int SplitToken(const std::string& text, const std::string& separator, int index, std::string* out, size_t limit) {
    if (text.size() > kSplitTokenMaxText) return -1;
    int count = 0;
    bool cut = false;
    ForEachPiece(text, separator, [&](std::string_view piece) {
        if (out && count == index) {
            if (limit == 0 || piece.size() >= limit - 1) {
                *out = std::string(CutPiece(piece, limit));
                cut = true;  // the scan ends at once: later pieces are not counted
                return false;
            }
            *out = std::string(piece);
        }
        ++count;
        return true;
    });
    return cut ? -1 : count;
}

std::optional<std::vector<std::string_view>> SplitPieces(std::string_view text, std::string_view separator) {
    if (text.size() > kSplitTokenMaxText) return std::nullopt;
    std::vector<std::string_view> pieces;
    ForEachPiece(text, separator, [&](std::string_view piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

void Utf8ToAnsi(const std::string& source, std::string& out) { Utf8ToAnsi(source, out, SystemCodePage()); }

std::string ServiceText(std::string_view text) {
    const std::string copy(text);
    if (ConvertCodePage(copy, "UTF-8", "UTF-8")) return copy;
    const std::string replacement = "\xEF\xBF\xBD";
    return ConvertCodePage(copy, "CP949", "UTF-8", &replacement).value_or(std::string());
}

void Utf8ToAnsi(const std::string& source, std::string& out, const std::string& codePage) {
    // Invalid UTF-8 bytes are dropped, so the result never outgrows the source.
    static const std::string kReplacementUtf16;
    std::string copy = source.substr(0, source.find('\0'));
    auto wide = ConvertCodePage(copy, "UTF-8", "UTF-16LE", &kReplacementUtf16, 1);
    if (!wide) return;
    if (wide->size() / 2 + 1 > 260) return;  // room for 260 UTF-16 units, terminator included

    std::string target = codePage + "//TRANSLIT";
    auto narrow = ConvertCodePage(*wide, "UTF-16LE", target.c_str(), nullptr);
    if (!narrow) return;
    if (narrow->size() + 1 > copy.size() + 1) return;  // room for (source length + 1) bytes
    out = *narrow;
}

std::string PercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace parlo
