/*
 * Wraps text in single quotes; an inner quote closes, adds \' and reopens.
 */
#include "support/ShellQuote.h"

namespace parlo::test {

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace parlo::test
