#pragma once
// A text as one word of a POSIX shell command line.
#include <string>

namespace parlo::test {

std::string Quote(const std::string& text);

}  // namespace parlo::test
