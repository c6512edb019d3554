#pragma once
// Whether the game runs now. A restore, undo, original or reset under a running game is undone
// by the game itself: it writes its saved variables when it exits.
#include <string>
#include <vector>

namespace parlo {

struct RunningGame {
    int pid = 0;
    std::string name;  // the first word of its command line, or its command name, that matched
    bool operator==(const RunningGame&) const = default;
};

// The processes whose first command-line word or command name ends (after the last "\" or "/")
// in one of the game's executables, ignoring case: Wine shows a game as
// "C:\Program Files (x86)\World of Warcraft\_retail_\Wow.exe".
std::vector<RunningGame> FindRunningGames(const std::string& procRoot = "/proc");

}  // namespace parlo
