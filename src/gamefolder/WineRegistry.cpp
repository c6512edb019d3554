/*
 * Finds one string value in the text of a Wine registry file and hands it out in the system code
 * page. ReadWineRegistryString loads the whole file, then FindWineRegistryString walks it line by
 * line: header, matching key, matching value. Key names, value names and string data all go
 * through DecodeEscaped, which undoes the escapes and lets Utf16Sink join code units into UTF-8;
 * names are compared only after that. The code page conversion comes last, on the value alone. A
 * failed lookup returns a code with a cause and leaves the output string empty.
 */
#include "gamefolder/WineRegistry.h"

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/NameMatch.h"
#include "platform/ReadFile.h"
#include "platform/Utf8.h"

namespace parlo {

namespace {

// UTF-16 code units to UTF-8, pairing surrogates; a lone surrogate becomes U+FFFD.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void Unit(char32_t u) {
        // A high surrogate waits in high_ until the next unit shows whether a pair follows. 0xD83D
        // and then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. With no low surrogate
        // next, U+FFFD stands for the waiting half and the new unit is still handled below.
        if (high_) {
            char32_t h = high_;
            high_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                AppendUtf8(out_, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            AppendUtf8(out_, 0xFFFD);
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            high_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            AppendUtf8(out_, 0xFFFD);
        else
            AppendUtf8(out_, u);
    }
    // Plain text cannot complete a pair, so a waiting high surrogate is first written as U+FFFD,
    // which keeps the output in order.
    void Ascii(std::string_view text) {
        Flush();
        out_ += text;
    }
    // A byte that stood in the file as it is (hand-edited files may hold UTF-8).
    void Byte(char c) {
        Flush();
        out_ += c;
    }
    void Flush() {
        if (high_) AppendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

private:
    std::string& out_;
    // The high surrogate still waiting for its partner; 0 means none, a value no surrogate has.
    char32_t high_ = 0;
};

// Decodes the escaped text starting at `s[pos]` up to the unescaped `close` character, into
// UTF-8. Returns the position after `close`, or npos when the line ends first.
size_t DecodeEscaped(std::string_view s, size_t pos, char close, std::string& out) {
    out.clear();
    Utf16Sink sink(out);
    while (pos < s.size()) {
        // Runs of plain ASCII, most of any registry text, go in one piece.
        size_t run = pos;
        while (run < s.size() && s[run] != close && s[run] != '\\' && static_cast<unsigned char>(s[run]) < 0x80) ++run;
        if (run > pos) {
            sink.Ascii(s.substr(pos, run - pos));
            pos = run;
            continue;
        }
        char c = s[pos++];
        if (c == close) {
            // Without this, a high surrogate standing just before the closing character would be
            // lost.
            sink.Flush();
            return pos;
        }
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80)
                sink.Unit(static_cast<unsigned char>(c));
            else
                sink.Byte(c);
            continue;
        }
        if (pos >= s.size()) break;
        c = s[pos++];
        switch (c) {
            case 'a': sink.Unit('\a'); break;
            case 'b': sink.Unit('\b'); break;
            case 'e': sink.Unit(0x1B); break;
            case 'f': sink.Unit('\f'); break;
            case 'n': sink.Unit('\n'); break;
            case 'r': sink.Unit('\r'); break;
            case 't': sink.Unit('\t'); break;
            case 'v': sink.Unit('\v'); break;
            case 'x': {
                char32_t u = 0;
                int n = 0;
                // At most four digits are taken, so a hex digit after them stays text. Fewer are
                // enough when another character follows: "\xe9g" stops after two and gives 0xE9,
                // then "g".
                for (int d; n < 4 && pos < s.size() && (d = HexDigit(s[pos])) >= 0; ++n, ++pos) u = u * 16 + d;
                if (n == 0)
                    sink.Unit('x');
                else
                    sink.Unit(u);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    char32_t u = c - '0';
                    // The first digit is already in u, so up to two more follow: "\0012" is the
                    // character 1 and then the text "2".
                    for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n, ++pos)
                        u = u * 8 + (s[pos] - '0');
                    sink.Unit(u);
                } else if (static_cast<unsigned char>(c) < 0x80) {
                    sink.Unit(static_cast<unsigned char>(c));  // "\\", "\"", "\[" and the like
                } else {
                    sink.Byte(c);
                }
        }
    }
    return std::string_view::npos;
}

// The next line of `text` from `pos` (without its end), advancing `pos`.
std::string_view NextLine(std::string_view text, size_t& pos) {
    // The last line may lack a newline; pos then becomes the size of the text, which ends the
    // caller's loop.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The string data of a value line after "=": the decoded text, or false when it is no string.
bool ValueText(std::string_view data, std::string& out) {
    size_t quote;
    if (data.starts_with("\"")) {
        quote = 0;
    } else if (data.starts_with("str:\"")) {
        quote = 4;
    } else if (data.starts_with("str(")) {
        // In str(7):"text" the closing bracket is at index 5 and the quote at 7, hence close + 2
        // below. A bracket at index 4 means there are no type digits, and the value is refused.
        size_t close = data.find("):\"");
        if (close == std::string_view::npos || close == 4) return false;
        for (size_t i = 4; i < close; ++i)
            if (HexDigit(data[i]) < 0) return false;
        quote = close + 2;
    } else {
        return false;
    }
    // A string whose closing quote is not on this line is refused, even though out may already
    // hold part of it.
    return DecodeEscaped(data, quote + 1, '"', out) != std::string_view::npos;
}

Result<WineRegistryCode> Fail(WineRegistryCode code, std::string& out, std::string cause) {
    out.clear();
    return {code, std::move(cause)};
}

}  // namespace

Result<WineRegistryCode> ReadWineRegistryFile(const std::string& path, std::string& text) {
    // A large prefix's system.reg holds tens of MB; far more is no registry Wine wrote.
    constexpr ReadLimits kRegistryLimits{256u << 20, true};
    const Result<ReadCode> r = ReadOutsideFile(path, text, kRegistryLimits);
    if (!r.Is(ReadCode::Done)) return {WineRegistryCode::kUnreadable, r.cause};
    return {WineRegistryCode::kOk};
}

Result<WineRegistryCode> FindWineRegistryString(std::string_view fileText, std::string_view keyPath,
                                                std::string_view valueName, std::string& out) {
    size_t pos = 0;
    std::string_view header = NextLine(fileText, pos);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
    if (header != "WINE REGISTRY Version 2")
        return Fail(WineRegistryCode::kNotWineRegistry, out, "no Wine registry header");

    bool inKey = false, keyFound = false;
    std::string name;
    while (pos < fileText.size()) {
        std::string_view line = NextLine(fileText, pos);
        if (line.starts_with("[")) {
            if (keyFound) break;  // the key's values have all been read
            // The key's name ends at the unescaped "]", so the time written after it plays no part
            // in the comparison.
            inKey = DecodeEscaped(line, 1, ']', name) != std::string_view::npos && NamesEqualNoCase(name, keyPath);
            keyFound = inKey;
            continue;
        }
        if (!inKey) continue;
        std::string_view data;
        if (line.starts_with("@=")) {
            // The default value counts as having an empty name, which an empty valueName matches.
            // Clearing also removes the name left over from an earlier line.
            name.clear();
            data = line.substr(2);
        } else if (line.starts_with("\"")) {
            size_t after = DecodeEscaped(line, 1, '"', name);
            if (after == std::string_view::npos || after >= line.size() || line[after] != '=') continue;
            data = line.substr(after + 1);
        } else {
            continue;  // options, comments and the continuation lines of hex data
        }
        if (!NamesEqualNoCase(name, valueName)) continue;
        std::string text;
        // The first value of that name decides: when it is no string, the search ends here instead
        // of trying later lines.
        if (!ValueText(data, text))
            return Fail(WineRegistryCode::kNotText, out, "value " + std::string(valueName) + " holds no string");
        // The cut comes before the conversion, so only the kept part has to fit the code page. A
        // str(7) text of "one", NUL, "two", NUL becomes "one".
        if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        std::string codePage = SystemCodePage();
        if (EqualNoCase(codePage, "UTF-8") || EqualNoCase(codePage, "UTF8")) {
            out = std::move(text);
        } else {
            auto converted = ConvertCodePage(text, "UTF-8", codePage.c_str());
            if (!converted)
                return Fail(WineRegistryCode::kNotConvertible, out,
                            "value " + std::string(valueName) + " does not fit code page " + codePage);
            out = std::move(*converted);
        }
        return {WineRegistryCode::kOk};
    }
    if (!keyFound) return Fail(WineRegistryCode::kKeyMissing, out, "no key " + std::string(keyPath));
    return Fail(WineRegistryCode::kValueMissing, out, "no value " + std::string(valueName));
}

Result<WineRegistryCode> ReadWineRegistryString(const std::string& path, std::string_view keyPath,
                                                std::string_view valueName, std::string& out) {
    std::string text;
    if (auto r = ReadWineRegistryFile(path, text); !r.Is(WineRegistryCode::kOk)) {
        out.clear();
        return r;
    }
    auto r = FindWineRegistryString(text, keyPath, valueName, out);
    // The causes of a failed lookup do not name the file, so the path is added here. Read failures
    // have already returned above with the reader's own cause.
    if (!r.Is(WineRegistryCode::kOk)) r.cause = path + ": " + r.cause;
    return r;
}

}  // namespace parlo
