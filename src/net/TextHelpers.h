#pragma once
// The small text functions every server reply is read with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// Texts longer than this are refused by SplitToken and SplitPieces.
inline constexpr size_t kSplitTokenMaxText = 1048577;

// Counts the non-empty pieces of `text` cut at `separator` (which must not be empty). When `out`
// is given and piece `index` exists, it is copied into `out`: whole if it is shorter than
// `limit` - 1 characters, otherwise cut to its first `limit` - 1 characters, and the result is -1.
// Returns -1 for a text longer than kSplitTokenMaxText. `out` is left untouched when the piece
// does not exist.
int SplitToken(const std::string& text, const std::string& separator, int index, std::string* out, size_t limit);

// Every non-empty piece of `text` cut at `separator`, in order, found in one pass over the text:
// the pieces SplitToken numbers, for readers that want them all. Nothing for a text longer than
// kSplitTokenMaxText. The views point into `text`.
std::optional<std::vector<std::string_view>> SplitPieces(std::string_view text, std::string_view separator);

// A piece as SplitToken copies it into `limit` bytes: its first `limit` - 1 characters at most.
std::string_view CutPiece(std::string_view piece, size_t limit);

// Converts UTF-8 text into the system code page. Text that needs more than 260 UTF-16 units
// (terminator included), or that the conversion refuses, leaves `out` exactly as it was.
// Characters the code page lacks become its default character.
void Utf8ToAnsi(const std::string& source, std::string& out);
// The same into `codePage`.
void Utf8ToAnsi(const std::string& source, std::string& out, const std::string& codePage);

// The code page of every text inside the program, its own and the service's: the front ends
// convert to the locale's code set where they show it (one edge for all of them).
inline constexpr const char* kTextCodePage = "UTF-8";

// A text of the service as the program holds it: UTF-8 as it came, else read as CP949 (the
// portal's code page of old).
std::string ServiceText(std::string_view text);

// Percent-encodes every byte but letters, digits and "-._~" (upper-case hex digits), as a URL's
// path piece or query value and a form field need.
std::string PercentEncode(const std::string& text);

}  // namespace parlo
