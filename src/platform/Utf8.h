#pragma once
// Small text pieces the readers of foreign files share.
#include <cstdint>
#include <string>

namespace parlo {

// Appends code point `cp` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

// The value of a hexadecimal digit, or -1.
int HexDigit(char c);

}  // namespace parlo
