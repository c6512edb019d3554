#pragma once
// The game folder steps as the window and parlo-cli run them, with their messages.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "gamefolder/GameFolder.h"

namespace parlo {

class Prompter;

// Asks which of several flavour folders to use (each ending with "/", _retail_ first): the one
// chosen, or nothing when the user declines.
using FlavourChooser = std::function<std::optional<std::string>(const std::vector<std::string>& flavours)>;

struct GameFolderPick {
    enum Outcome {
        kSet,       // the game folder is now `folder`
        kDeclined,  // the user cancelled the flavour chooser, or the folder holds no game (its message shown)
        kNotFound,  // automatic look: nothing found, no message shown yet
    } outcome = kDeclined;
    std::string folder;
    std::string cause;  // kNotFound: for the --verbose log
};

// The automatic look (start-up and the automatic button). Several flavours go to `choose`; the
// one chosen is stored, as a picked folder is. On kNotFound the caller first shows what it shows
// (the window empties the automatic field), then ShowGameFolderMissing.
GameFolderPick LocateGameFolder(AppContext& ctx, Prompter& prompter, const FlavourChooser& choose);

// The not-found message of the start (atStart) or of the automatic button.
void ShowGameFolderMissing(Prompter& prompter, bool atStart, const std::string& cause);

// A folder the user picked (`store`: it becomes the stored install path) or typed (absolute;
// empty: nothing happens). Several flavours go to `choose`; a folder without the game, or none,
// gets its message and nothing changes; the not-saved message when the store refuses the path.
GameFolderPick ChooseGameFolder(AppContext& ctx, const std::string& folder, bool store, Prompter& prompter,
                                const FlavourChooser& choose);

// parlo-cli's check of --game-folder (absolute), before anything else runs: the game folder it
// names; otherwise nothing after the message (no folder, no game, or the flavours listed one a
// line).
std::optional<std::string> CheckNamedGameFolder(const std::string& folder, Prompter& prompter);

// The message that lists several flavour folders for parlo-cli, one a line.
void ShowFlavourList(const std::vector<std::string>& flavours, Prompter& prompter);

}  // namespace parlo
