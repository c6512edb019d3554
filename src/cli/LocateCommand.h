#pragma once
// `parlo-cli locate` and the game folder steps of the other commands.
#include <optional>
#include <string>

namespace parlo {

class AppContext;
class ConsolePrompter;
class ConsoleView;

// Prints the game folder parlo-cli would use and where it came from, then every other game
// folder found, one a line: FOLDER, a tab, then "settings store" or the prefix's kind and path.
// A folder named by --game-folder (checked already) comes first, as "--game-folder". 0, or 1
// when none is found.
int RunLocate(ConsolePrompter& prompter, const std::optional<std::string>& named = std::nullopt);

// The folder --game-folder names (made absolute against the current directory), checked before
// anything else runs: the game folder, or nothing after the message (no folder, no game, several
// flavours listed).
std::optional<std::string> CheckGameFolderOption(const std::string& given, ConsolePrompter& prompter);

// Sets the game folder for a command that needs one: `named` (checked already) as it is, else the
// automatic look. False when the automatic look found several flavours (listed): a usage error.
bool SetUpGameFolder(AppContext& ctx, const std::optional<std::string>& named, ConsolePrompter& prompter,
                     ConsoleView& view);

}  // namespace parlo
