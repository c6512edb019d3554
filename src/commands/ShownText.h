#pragma once
// Every text the program shows, its own (Texts.h) and the service's (the member's name, an
// "-ERR" message), is UTF-8 inside. The front ends convert at their one output edge: parlo-cli
// into the locale's code set, the window into Qt's strings. Folder paths are file names, not
// texts: they keep their bytes, and only a copy put into a text is converted (PathInText).
#include <string>
#include <string_view>

namespace parlo {

// For a byte stream in the locale's code set (parlo-cli): control characters and bytes that are
// not UTF-8 made harmless (TerminalText.h), then converted; a character the code set lacks
// becomes "?". In a UTF-8 locale the text stays as it is.
std::string ToLocaleText(std::string_view text);
// The same into a named code set.
std::string ToLocaleText(std::string_view text, const std::string& codeSet);

// A file name (bytes in the locale's code set) for a place in a text: in UTF-8 like the text
// around it, so that the front end's one conversion gives its letters back. A byte the code set
// does not know becomes U+FFFD. In a UTF-8 locale the name stays as it is.
std::string PathInText(std::string_view path);

// For the window, which takes UTF-8 (QString::fromUtf8): the text with every byte that is not
// UTF-8 replaced by U+FFFD, whatever the locale.
std::string ShownUtf8(std::string_view text);

}  // namespace parlo
