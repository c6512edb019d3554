#pragma once
// A command under a running game: the game writes its saved variables (WTF) when it exits, over
// whatever a restore put there, and a backup taken now misses what it has not written yet.
#include <string>

namespace parlo {

class Prompter;

enum class GuardedCommand {
    Backup,   // asks whether to go on
    Restore,  // the rest are refused while the game runs
    Undo,
    Original,
    Reset,
};

// True when `command` may go on: no game runs, or (backup) the user answered Yes. A refusal
// shows kCloseGameFirstMessage. The processes are read below `procRoot`.
bool GameAllows(GuardedCommand command, Prompter& prompter, const std::string& procRoot = "/proc");

}  // namespace parlo
