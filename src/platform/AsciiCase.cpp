/*
 * Folds A to Z by adding 32 before comparing, so bytes above 127 have to match exactly, letters
 * included.
 */
#include "platform/AsciiCase.h"

namespace parlo {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

}  // namespace parlo
