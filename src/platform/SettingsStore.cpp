/*
 * Keeps values as key=text lines in one settings file and loads that file anew for each read or
 * write. A read scans for the last line whose key matches. A write loads the lines, leaves out
 * those with the same key, appends the new one and replaces the file as a whole. Comments and
 * lines without = are carried over. ValidKey and Escape together make sure that an entry stays on
 * one line and splits at its first =.
 */
#include "platform/SettingsStore.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/CauseLog.h"
#include "platform/ReadFile.h"
#include "platform/UserDirs.h"

namespace parlo {

namespace {

// The backslash is escaped as well, so that a real backslash before an n is not read back as a
// line feed: C:\new is stored as C:\\new.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += c;
        }
    }
    return out;
}

// The full key of a value: root, key path and value name joined by "\".
std::string FullKey(std::string_view valuePath, std::string_view root) {
    return std::string(root) + "\\" + std::string(valuePath);
}

bool ValidKey(std::string_view valuePath, std::string_view root) {
    size_t cut = valuePath.rfind('\\');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == valuePath.size() || root.empty()) return false;
    // An = inside the key would move the point where the line is split, and a line break would cut
    // the entry in two.
    for (std::string_view s : {valuePath, root})
        for (char c : s)
            if (c == '=' || c == '\n' || c == '\r') return false;
    return true;
}

// The lines of the file; false when it exists but cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    // A handful of values; far more is no file Parlo wrote.
    constexpr ReadLimits kSettingsLimits{1u << 20, true};
    std::string text;
    const Result<ReadCode> r = ReadOutsideFile(path, text, kSettingsLimits);
    // No file yet means an empty store and not an error: a read finds no value, and a write goes
    // on to create the file.
    if (r.Is(ReadCode::Missing)) return true;
    if (!r.Is(ReadCode::Done)) {
        LogCause(r.cause);
        return false;
    }
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        // The last line may end without a LF.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return true;
}

}  // namespace

std::string SettingsFilePath() { return ConfigDirectory() + "/settings"; }

int RegistryReadString(std::string_view valuePath, std::string& out, size_t capacity, std::string_view root) {
    out.clear();
    if (!ValidKey(valuePath, root)) return -1;
    std::vector<std::string> lines;
    if (!ReadLines(SettingsFilePath(), lines)) return -1;
    const std::string key = FullKey(valuePath, root);
    // The last line of a key wins, as a later write would.
    const std::string* found = nullptr;
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        if (EqualNoCase(std::string_view(line).substr(0, eq), key)) found = &line;
    }
    if (!found) return -1;
    // Splits at the first =, so the text may hold more of them: after the key, =a=b gives a=b.
    std::string text = Unescape(std::string_view(*found).substr(found->find('=') + 1));
    // Room for a terminator is counted: a text of 9 bytes needs a capacity of 10.
    if (text.size() + 1 > capacity) return -1;
    out = std::move(text);
    return static_cast<int>(out.size());
}

int RegistryWriteString(std::string_view valuePath, std::string_view text, std::string_view root) {
    if (!ValidKey(valuePath, root)) return 0;
    const std::string path = SettingsFilePath();
    std::vector<std::string> lines;
    // Stops when the file exists but cannot be read; going on would replace all the other values
    // with this one alone.
    if (!ReadLines(path, lines)) return 0;
    const std::string key = FullKey(valuePath, root);
    std::string content;
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#' && EqualNoCase(std::string_view(line).substr(0, eq), key))
            continue;
        content += line + "\n";
    }
    // The value moves to the end under this call's spelling of the key, and is the only line left
    // for it.
    content += key + "=" + Escape(text) + "\n";

    std::error_code ec;
    std::filesystem::create_directories(ConfigDirectory(), ec);
    return WriteFileAtomically(path, content, 0600) ? 1 : 0;
}

}  // namespace parlo
