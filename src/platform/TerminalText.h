#pragma once
// Text from the service or from disk on its way to a terminal: control characters would steer
// the terminal (retitle the window, clear the screen, move the cursor), so they are replaced by a
// visible stand-in.
#include <string>
#include <string_view>

namespace parlo {

// The stand-in for a control character: U+FFFD in a UTF-8 code page, "?" in any other.
inline constexpr std::string_view kUtf8StandIn = "\xEF\xBF\xBD";
inline constexpr std::string_view kByteStandIn = "?";

// `text` in the system code page with every C0 control but LF and TAB, DEL, and (in UTF-8) every
// C1 control and every byte that is not valid UTF-8 replaced by the stand-in. In other code pages
// the bytes 0x80-0x9F are lead bytes of double-byte characters (CP949), so only C0 and DEL are
// replaced there.
std::string TerminalSafe(std::string_view text);
// The same for a given code page.
std::string TerminalSafe(std::string_view text, bool utf8);

}  // namespace parlo
