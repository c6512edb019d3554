#pragma once
// The game folder steps as the window and parlo-cli run them, with their messages.
#include <string>

#include "app/GameFolder.h"

namespace parlo {

class Prompter;

// The window's first look for the game folder: true when the stored one was found; otherwise
// the not-found message (the window then opens the picker).
bool LocateGameFolder(AppContext& ctx, Prompter& prompter);

// A folder the user picked (empty: cancelled). The path to show in the manual edit, empty when
// cancelled; the not-saved message when the settings store refused it.
std::string PickGameFolder(AppContext& ctx, const std::string& picked, Prompter& prompter);

// The automatic and manual buttons; the not-found message when automatic finds nothing.
GameFolderModeResult ChooseGameFolderMode(AppContext& ctx, bool automatic, const std::string& manualText,
                                          Prompter& prompter);

}  // namespace parlo
