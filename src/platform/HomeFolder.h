#pragma once
// The user's home folder, where the Wine prefixes of the launchers live and where typed relative
// paths start.
#include <string>

namespace parlo {

// $HOME, else the home folder of the user's account entry; "/" when neither is known.
std::string HomeFolder();

}  // namespace parlo
