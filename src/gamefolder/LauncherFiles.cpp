/*
 * Reads two launcher formats with small parsers that cover just what is needed: the game's prefix
 * from Lutris YAML and the library folders from Steam VDF. LutrisGamePrefix splits the text into
 * lines, finds the `prefix` key of the top-level `game` section and hands its value to
 * QuotedScalar or PlainScalar. SteamLibraryFolders walks the tokens of VdfTokens and keeps a stack
 * of the open keys. Both work on text already in memory. A quoted YAML value that cannot be read
 * gives no prefix at all, while VDF parts that do not fit are skipped.
 */
#include "gamefolder/LauncherFiles.h"

#include <cstdint>

#include "platform/AsciiCase.h"
#include "platform/Utf8.h"

namespace parlo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` is a view into the parsed file's text, which must outlive the lines.
struct Line {
    size_t indent = 0;
    std::string_view text;  // after the indentation, without the line end
    // True for comment lines as well. The scalar readers test `text` itself instead, because there
    // a "#" line is not the same as an empty one.
    bool empty() const { return text.empty() || text.front() == '#'; }
};

std::vector<Line> SplitLines(std::string_view s) {
    std::vector<Line> lines;
    size_t pos = 0;
    // The "<=" lets a text ending in "\n" give a last empty line: "a\n" becomes "a" and "". The
    // break below ends the loop once the text is used up.
    while (pos <= s.size()) {
        size_t end = s.find('\n', pos);
        if (end == std::string_view::npos) end = s.size();
        std::string_view raw = s.substr(pos, end - pos);
        // Files with Windows line ends would otherwise keep a "\r" at the end of their values.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Line l;
        while (l.indent < raw.size() && raw[l.indent] == ' ') ++l.indent;
        l.text = raw.substr(l.indent);
        lines.push_back(l);
        if (end == s.size()) break;
        pos = end + 1;
    }
    return lines;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// Joins the pieces of a folded scalar: one line break becomes a space, each empty line a "\n".
void Fold(std::string& out, size_t emptyLines) {
    if (emptyLines == 0)
        out += ' ';
    else
        out.append(emptyLines, '\n');
}

// A plain scalar: its first piece and the more indented lines after it, up to a comment.
std::optional<std::string> PlainScalar(std::string_view first, const std::vector<Line>& lines, size_t next,
                                       size_t keyIndent) {
    // A "#" opens a comment only at the start or after a blank, so "a#b # c" is cut to "a#b".
    auto cut = [](std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '#' && (i == 0 || IsBlank(s[i - 1]))) return TrimRight(s.substr(0, i));
        return TrimRight(s);
    };
    std::string out(cut(first));
    size_t emptyLines = 0;
    for (size_t i = next; i < lines.size(); ++i) {
        if (lines[i].text.empty()) {
            // Counted but not yet written: empty lines matter only if more of the value follows,
            // so trailing ones vanish.
            ++emptyLines;
            continue;
        }
        // A line indented no deeper than the key belongs to the next key, not to this value.
        if (lines[i].indent <= keyIndent || lines[i].text.front() == '#') break;
        Fold(out, emptyLines);
        emptyLines = 0;
        out += cut(lines[i].text);
    }
    // The spellings of YAML's null, and an empty value, mean that no prefix is set. A quoted
    // "null" does not come through here and stays text.
    if (out.empty() || out == "~" || out == "null" || out == "Null" || out == "NULL") return std::nullopt;
    return out;
}

// A quoted scalar starting after its opening quote in `first`, continued on the lines after.
std::optional<std::string> QuotedScalar(char quote, std::string_view first, const std::vector<Line>& lines,
                                        size_t next) {
    std::string out;
    std::string_view piece = first;
    size_t lineIndex = next;
    bool joinNext = false;  // the line ended with an escaped line break: no space
    // Each round reads one line's piece. It returns at the closing quote, or joins the next line
    // and goes on.
    for (;;) {
        size_t i = 0;
        // `keep` is the length of `out` up to its last character that must survive a line break.
        // Plain blanks do not move it; escapes and other characters do.
        size_t keep = out.size();  // trailing blanks before a line break are dropped, escaped ones kept
        for (; i < piece.size(); ++i) {
            char c = piece[i];
            if (c == quote) {
                // Inside single quotes a doubled quote stands for one: 'it''s' gives it's.
                // Backslashes are plain characters there.
                if (quote == '\'' && i + 1 < piece.size() && piece[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    keep = out.size();
                    continue;
                }
                return out;
            }
            if (quote == '"' && c == '\\') {
                // A backslash as the last character of the line escapes the line break, so the
                // next piece is joined without a space.
                if (i + 1 >= piece.size()) {
                    joinNext = true;
                    break;
                }
                char e = piece[++i];
                uint32_t cp = 0;
                int digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
                if (digits) {
                    if (i + digits >= piece.size()) return std::nullopt;
                    for (int k = 0; k < digits; ++k) {
                        int d = HexDigit(piece[i + 1 + k]);
                        if (d < 0) return std::nullopt;
                        cp = cp * 16 + d;
                    }
                    i += digits;
                    AppendUtf8(out, cp);
                } else {
                    switch (e) {
                        case '0': out += '\0'; break;
                        case 'a': out += '\a'; break;
                        case 'b': out += '\b'; break;
                        case 't':
                        case '\t': out += '\t'; break;
                        case 'n': out += '\n'; break;
                        case 'v': out += '\v'; break;
                        case 'f': out += '\f'; break;
                        case 'r': out += '\r'; break;
                        case 'e': out += '\x1b'; break;
                        case 'N': AppendUtf8(out, 0x85); break;
                        case '_': AppendUtf8(out, 0xA0); break;
                        case 'L': AppendUtf8(out, 0x2028); break;
                        case 'P': AppendUtf8(out, 0x2029); break;
                        case ' ':
                        case '"':
                        case '/':
                        case '\\': out += e; break;
                        // An unknown escape rejects the value; a guessed path would be worse than
                        // none.
                        default: return std::nullopt;
                    }
                }
                keep = out.size();
                continue;
            }
            out += c;
            if (!IsBlank(c)) keep = out.size();
        }
        // The line ended inside the scalar.
        if (!joinNext) out.resize(keep);
        // The break folds as in a plain scalar: "a" and "b" on neighbouring lines give "a b", with
        // one empty line between them "a\nb". Lines holding only blanks count as empty.
        size_t emptyLines = 0;
        while (lineIndex < lines.size() && TrimLeft(lines[lineIndex].text).empty()) {
            ++emptyLines;
            ++lineIndex;
        }
        // The text ended without the closing quote, so the value is incomplete and is dropped.
        if (lineIndex >= lines.size()) return std::nullopt;
        piece = TrimLeft(lines[lineIndex++].text);
        if (joinNext) {
            joinNext = false;
        } else {
            Fold(out, emptyLines);
        }
    }
}

}  // namespace

std::optional<std::string> LutrisGamePrefix(std::string_view yaml) {
    std::vector<Line> lines = SplitLines(yaml);
    size_t i = 0;
    // The key must stand at the margin; a `game:` nested in another section does not count.
    for (; i < lines.size(); ++i)
        if (lines[i].indent == 0 && TrimRight(lines[i].text) == "game:") break;
    if (i == lines.size()) return std::nullopt;
    size_t childIndent = 0;
    for (++i; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // Skipped before the indentation is looked at, so a comment at the margin does not end the
        // section and an indented one does not set childIndent.
        if (l.empty()) continue;
        if (l.indent == 0) break;  // the next top-level key
        // The first child fixes the section's indentation. With "  exe: a" first it is 2, so "
        // prefix: /games/wow" matches, while a `prefix:` at indent 4 belongs to a nested map and
        // is passed over.
        if (childIndent == 0) childIndent = l.indent;
        if (l.indent != childIndent || !l.text.starts_with("prefix:")) continue;
        if (l.text.size() > 7 && !IsBlank(l.text[7])) continue;  // "prefix:x" is another key
        std::string_view value = TrimLeft(l.text.substr(7));
        if (value.starts_with("\"") || value.starts_with("'")) {
            // A quoted value may run on over the following lines, so the reader gets all lines and
            // the index of the next one.
            auto text = QuotedScalar(value.front(), value.substr(1), lines, i + 1);
            if (!text || text->empty()) return std::nullopt;
            return text;
        }
        return PlainScalar(value, lines, i + 1, childIndent);
    }
    return std::nullopt;
}

namespace {

// The tokens of a VDF (KeyValues) text: quoted strings with \\ \" \n \t escapes, bare words,
// braces; "//" comments and [$CONDITION] tags are skipped.
struct VdfToken {
    enum Kind { kString, kOpen, kClose } kind;
    std::string text;
};

// Each branch moves `i` forward, so the loop ends on any input. Unclosed comments, tags and
// strings simply run to the end of the text.
std::vector<VdfToken> VdfTokens(std::string_view s) {
    std::vector<VdfToken> tokens;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '[') {
            while (i < s.size() && s[i] != ']') ++i;
            ++i;
        } else if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? VdfToken::kOpen : VdfToken::kClose, {}});
            ++i;
        } else if (c == '"') {
            std::string text;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    // The character after a backslash is taken as it is unless it is n or t, so
                    // "C:\\Games" gives C:\Games and \" does not end the string.
                    char e = s[++i];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    text += s[i];
                }
            }
            ++i;
            tokens.push_back({VdfToken::kString, std::move(text)});
        } else {
            // A bare word ends at white space, a brace or a quote. The branches above have taken
            // those, so it has at least one character.
            size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' && s[i] != '{' &&
                   s[i] != '}' && s[i] != '"')
                ++i;
            tokens.push_back({VdfToken::kString, std::string(s.substr(start, i - start))});
        }
    }
    return tokens;
}

// An empty key is refused, or it would pass for an entry number.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::vector<std::string> SteamLibraryFolders(std::string_view vdf) {
    std::vector<std::string> folders;
    std::vector<VdfToken> t = VdfTokens(vdf);
    // Keys on the path from the root: [0] "libraryfolders", [1] the entry's number.
    std::vector<std::string> keys;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == VdfToken::kClose) {
            // A closing brace too many is ignored instead of popping an empty stack.
            if (!keys.empty()) keys.pop_back();
            continue;
        }
        if (t[i].kind != VdfToken::kString || i + 1 >= t.size()) continue;
        const std::string& key = t[i].text;
        if (t[i + 1].kind == VdfToken::kOpen) {
            // A string followed by "{" opens a section; its key stays on the stack until the
            // matching "}".
            keys.push_back(key);
            ++i;
            continue;
        }
        if (t[i + 1].kind != VdfToken::kString) continue;
        const std::string& value = t[i + 1].text;
        // Steps over the value, or the next round would take it for a key.
        ++i;
        if (keys.empty() || !EqualNoCase(keys[0], "libraryfolders") || value.empty()) continue;
        // Two layouts are read. In "libraryfolders" { "1" "/mnt/games" } the numbered key holds
        // the path itself; in "libraryfolders" { "1" { "path" "/mnt/games" } } the path lies one
        // level deeper, with keys[1] as the number. Other entries are dropped. Folders keep the
        // file's order, and duplicates are not removed.
        if (keys.size() == 1 && AllDigits(key))
            folders.push_back(value);
        else if (keys.size() == 2 && AllDigits(keys[1]) && EqualNoCase(key, "path"))
            folders.push_back(value);
    }
    return folders;
}

}  // namespace parlo
