#pragma once
// The service's log on standard error: one line per request or event, whole lines only.
#include <string>
#include <string_view>

namespace parlo::service {

// Text from a request made safe for a terminal: C0 (LF and TAB included, so that a line stays
// one line), DEL, C1 and bytes that are not UTF-8 become the stand-in.
std::string LogSafe(std::string_view text);

// Writes `line` and a line break at once.
void WriteLogLine(const std::string& line);

}  // namespace parlo::service
