#pragma once
// Case-insensitive comparison of ASCII letters only, whatever the locale: registry keys, folder
// names below the game folder, archive entry names and protocol tokens compare this way.
#include <string_view>

namespace parlo {

bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace parlo
