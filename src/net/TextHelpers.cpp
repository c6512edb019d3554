#include "net/TextHelpers.h"

#include "platform/CodePage.h"

namespace parlo {

int SplitToken(const std::string& text, const std::string& separator, int index, std::string* out,
               size_t limit) {
    if (text.size() > kSplitTokenMaxText) return -1;
    if (separator.empty()) return text.empty() ? 0 : 1;

    int count = 0;
    size_t start = 0;
    auto takePiece = [&](size_t end) -> bool {  // false: the requested piece had to be cut
        if (end == start) return true;  // empty pieces get no number
        if (out && count == index) {
            size_t len = end - start;
            if (limit == 0 || len >= limit - 1) {
                *out = text.substr(start, limit == 0 ? 0 : limit - 1);
                return false;
            }
            *out = text.substr(start, len);
        }
        ++count;
        return true;
    };

    size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, separator.size(), separator) == 0) {
            if (!takePiece(pos)) return -1;
            pos += separator.size();
            start = pos;
        } else {
            ++pos;
        }
    }
    if (!takePiece(text.size())) return -1;
    return count;
}

int PrependText(std::string& buffer, const std::string& prefix) {
    buffer = prefix + buffer;
    return static_cast<int>(buffer.size());
}

void Utf8ToAnsi(const std::string& source, std::string& out) {
    // Invalid UTF-8 bytes are dropped, so the result never outgrows the source.
    static const std::string kReplacementUtf16;
    std::string copy = source.substr(0, source.find('\0'));
    auto wide = ConvertCodePage(copy, "UTF-8", "UTF-16LE", &kReplacementUtf16, 1);
    if (!wide) return;
    if (wide->size() / 2 + 1 > 260) return;  // room for 260 UTF-16 units, terminator included

    std::string target = SystemCodePage() + "//TRANSLIT";
    auto narrow = ConvertCodePage(*wide, "UTF-16LE", target.c_str(), nullptr);
    if (!narrow) return;
    if (narrow->size() + 1 > copy.size() + 1) return;  // room for (source length + 1) bytes
    out = *narrow;
}

}  // namespace parlo
