#pragma once
// The per-user folder of Parlo's files: the configuration and the settings store live here.
#include <string>

namespace parlo {

// $XDG_CONFIG_HOME/parlo, else $HOME/.config/parlo.
std::string ConfigDirectory();

}  // namespace parlo
