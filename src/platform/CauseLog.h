#pragma once
// --verbose: the cause of each failure, one line on standard error ("parlo-cli: GET http://...:
// Couldn't connect to server"). Nothing is written unless a front end switched it on. Causes
// never hold a secret: callers pass request lines without bodies and errno texts with paths.
#include <string>
#include <string_view>

namespace parlo {

// Switches the log on; every line starts with "<program>: ".
void StartCauseLog(std::string program);
// Writes one line (made terminal-safe) when the log is on and `cause` is not empty. Thread-safe.
void LogCause(std::string_view cause);

}  // namespace parlo
