#include "commands/Wording.h"

#include <cstdarg>
#include <cstdio>

#include "platform/CauseLog.h"

namespace parlo {

void ShowFailure(Prompter& prompter, const std::string& text, std::string_view cause) {
    LogCause(cause);
    prompter.Message(text, MessageKind::Failure);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace parlo
