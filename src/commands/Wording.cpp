/*
 * Fills the message texts and shows failures. The message builders go through FormatText, which
 * holds a CNumbers while it formats, so the decimal point does not follow the user's locale.
 */
#include "commands/Wording.h"

#include <locale.h>
#include <cstdarg>
#include <cstdio>

#include "commands/AccountDisplay.h"
#include "commands/Texts.h"
#include "platform/CauseLog.h"

namespace parlo {

void ShowFailure(Prompter& prompter, const std::string& text, std::string_view cause) {
    LogCause(cause);
    prompter.Message(text, MessageKind::Failure);
}

namespace {

// Numbers in the texts are written with "." whatever LC_NUMERIC says: the texts are fixed.
struct CNumbers {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t before = static_cast<locale_t>(0);
    CNumbers() {
        // uselocale changes the calling thread alone and returns the locale it had, which the
        // destructor needs. When newlocale fails, both steps are skipped and the current locale
        // applies.
        if (c) before = uselocale(c);
    }
    ~CNumbers() {
        if (c) {
            // Put back before freeing: a locale must not be freed while the thread still uses it.
            uselocale(before);
            freelocale(c);
        }
    }
};

}  // namespace

std::string FormatText(const char* format, ...) {
    const CNumbers numbers;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up `args`, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than measured, for the terminator: "12" measures 2, is written into 3 and cut
    // back to 2. A formatting error gives an empty string.
    std::string out(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string ErrorCodeMessage(const char* format, int code) { return FormatText(format, code); }

std::string UploadSizeMessage(uint64_t totalBytes, int64_t maxUploadLimit) {
    // The shown megabytes use a single-precision factor, as the message always has.
    const float megabytes = static_cast<float>(totalBytes) * 0.000001f;
    return FormatText(kUploadSizeFormat, static_cast<double>(megabytes),
                      static_cast<long long>(ShownLimit(maxUploadLimit) / 1000000));
}

}  // namespace parlo
