/*
 * Converts between the system code page and Qt's strings by way of UTF-8, skipping the code page
 * step when the system already uses UTF-8.
 */
#include "ui/SystemText.h"

#include "commands/ShownText.h"
#include "platform/CodePage.h"

namespace parlo::ui {

static bool SystemIsUtf8() {
    const std::string cp = SystemCodePage();
    // Only these four spellings match; another, such as "Utf-8", takes the ConvertCodePage route.
    return cp == "UTF-8" || cp == "utf-8" || cp == "UTF8" || cp == "utf8";
}

QString FromSystem(const std::string& text) {
    if (SystemIsUtf8()) return QString::fromStdString(text);
    const std::string replacement = "?";
    auto utf8 = ConvertCodePage(text, SystemCodePage().c_str(), "UTF-8", &replacement);
    return QString::fromStdString(utf8.value_or(std::string()));
}

QString FromText(const std::string& text) { return QString::fromUtf8(ShownUtf8(text).c_str()); }

std::string ToSystem(const QString& text) {
    const std::string utf8 = text.toStdString();
    if (SystemIsUtf8()) return utf8;
    const std::string replacement = "?";
    // A failed conversion becomes an empty string, which callers cannot tell from an empty text.
    return ConvertCodePage(utf8, "UTF-8", SystemCodePage().c_str(), &replacement).value_or(std::string());
}

}  // namespace parlo::ui
