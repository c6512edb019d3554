/*
 * Looks for running games and lets the command go on at once when there are none. Otherwise a
 * backup depends on the user's answer, and the other commands are refused with a message.
 */
#include "commands/GameGuard.h"

#include "base/Prompter.h"
#include "commands/Texts.h"
#include "gamefolder/RunningGame.h"
#include "platform/CauseLog.h"

namespace parlo {

bool GameAllows(GuardedCommand command, Prompter& prompter, const std::string& procRoot) {
    const std::vector<RunningGame> games = FindRunningGames(procRoot);
    if (games.empty()) return true;
    // Only the first game found is logged; front() is valid because an empty list has already
    // returned.
    LogCause("the game runs: process " + std::to_string(games.front().pid) + " " + games.front().name);
    if (command == GuardedCommand::Backup) return prompter.Ask(kGameRunningBackupQuestion);
    prompter.Message(kCloseGameFirstMessage, MessageKind::Information);
    return false;
}

}  // namespace parlo
