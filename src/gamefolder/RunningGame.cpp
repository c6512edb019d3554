/*
 * Checks the first argument of each listed process and, only when that does not match, its command
 * name, so one process yields at most one entry.
 */
#include "gamefolder/RunningGame.h"

#include "gamefolder/GameFolderRules.h"
#include "platform/ProcessList.h"

namespace parlo {

std::vector<RunningGame> FindRunningGames(const std::string& procRoot) {
    std::vector<RunningGame> games;
    for (const ProcessEntry& p : ListProcesses(procRoot)) {
        if (IsGameExecutable(p.firstArgument))
            games.push_back({p.pid, p.firstArgument});
        else if (IsGameExecutable(p.command))
            games.push_back({p.pid, p.command});
    }
    return games;
}

}  // namespace parlo
