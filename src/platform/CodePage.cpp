/*
 * Runs iconv in a loop that empties its buffer into the result on each round and can write a
 * replacement over bad input. Separately, a mutex guards an override that wins over the locale's
 * codeset; the conversion does not consult it, so callers pass both encodings.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace parlo {

namespace {
std::mutex g_codePageMutex;
std::string g_codePageOverride;
}  // namespace

std::optional<std::string> ConvertCodePage(const std::string& text, const char* from, const char* to,
                                           const std::string* replacement, size_t skip) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // Four bytes per input byte plus 16, so 10 bytes get 56; a longer result just takes another
    // round through E2BIG.
    std::vector<char> buf(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf.data(), outPtr - buf.data());
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (replacement && (errno == EILSEQ || errno == EINVAL)) {
            out += *replacement;
            // Clamped to what is left, since the bad sequence may be the last bytes; `skip` must
            // be at least 1 for the loop to advance.
            size_t n = skip < inLeft ? skip : inLeft;
            in += n;
            inLeft -= n;
            continue;
        }
        ok = false;
        break;
    }
    if (ok) {
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        // A null input makes iconv write the bytes that return a stateful target encoding to its
        // initial state.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) ok = false;
        out.append(buf.data(), outPtr - buf.data());
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

std::string SystemCodePage() {
    {
        std::lock_guard<std::mutex> lock(g_codePageMutex);
        if (!g_codePageOverride.empty()) return g_codePageOverride;
    }
    std::string cs = nl_langinfo(CODESET);
    if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII" || cs == "US-ASCII") return "UTF-8";
    return cs;
}

void SetSystemCodePage(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_codePageMutex);
    g_codePageOverride = name;
}

}  // namespace parlo
