/*
 * Finds, checks and reports game folders for the command line. RunLocate only prints what the
 * search finds, while SetUpGameFolder makes a folder current in the context and copies it to the
 * view. A folder named by the user must have passed CheckGameFolderOption before it reaches either
 * of them.
 */
#include "cli/LocateCommand.h"

#include <cstdio>

#include "cli/ConsolePrompter.h"
#include "cli/ConsoleView.h"
#include "commands/GameFolderFlow.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "gamefolder/GameFolderSearch.h"
#include "platform/AbsolutePath.h"
#include "platform/TerminalText.h"

namespace parlo {

namespace {

std::string OriginText(const GameFolderOrigin& origin) {
    if (origin.source == GameFolderOrigin::kSettingsStore) return "settings store";
    return std::string(PrefixKindName(origin.prefix.kind)) + " " + origin.prefix.path;
}

void PrintLine(const std::string& folder, const GameFolderOrigin& origin) {
    // Paths come from disk, so both columns are made terminal-safe separately and the tab between
    // them stays a real one.
    std::printf("%s\t%s\n", TerminalSafe(folder).c_str(), TerminalSafe(OriginText(origin)).c_str());
}

}  // namespace

int RunLocate(ConsolePrompter& prompter, const std::optional<std::string>& named) {
    const GameFolderLocation found = LocateGameFolders(GameFolderSearch{});
    if (named) {
        // The folder this run would use; what the search finds follows as the others.
        std::printf("%s\t--game-folder\n", TerminalSafe(*named).c_str());
        // Skips the named folder when the search finds it too, so it is not listed twice.
        auto other = [&](const std::string& folder, const GameFolderOrigin& origin) {
            if (folder != *named) PrintLine(folder, origin);
        };
        if (found.origin) {
            if (found.use.kind == GameFolderResolution::kGame) other(found.use.folder, *found.origin);
            for (const std::string& flavour : found.use.flavours) other(flavour, *found.origin);
        }
        for (const FoundGameFolder& o : found.others) other(o.folder, o.origin);
        // A named folder is already a result, so the status is 0 even when the search finds
        // nothing.
        return 0;
    }
    if (!found.origin) {
        // Sent as a failure, this goes to standard error and leaves standard output empty for
        // scripts.
        prompter.Message(kInstallPathMissingCli, MessageKind::Failure);
        return 1;
    }
    // Several flavours at the first place: each is a candidate the window would offer.
    if (found.use.kind == GameFolderResolution::kGame) PrintLine(found.use.folder, *found.origin);
    for (const std::string& flavour : found.use.flavours) PrintLine(flavour, *found.origin);
    for (const FoundGameFolder& other : found.others) PrintLine(other.folder, other.origin);
    return 0;
}

std::optional<std::string> CheckGameFolderOption(const std::string& given, ConsolePrompter& prompter) {
    // Made absolute first, so the check and all later use see the same path whatever the current
    // directory.
    return CheckNamedGameFolder(AbsolutePath(given), prompter);
}

bool SetUpGameFolder(AppContext& ctx, const std::optional<std::string>& named, ConsolePrompter& prompter,
                     ConsoleView& view) {
    if (named) {
        // The step's result is not examined because the folder was checked earlier; the view takes
        // the folder as the step reports it.
        const GameFolderStep step = UseGameFolder(ctx, *named, false);
        view.SetShownGameFolder(step.folder);
        return true;
    }
    bool listed = false;
    const GameFolderPick found = LocateGameFolder(ctx, prompter, [&](const std::vector<std::string>& flavours) {
        ShowFlavourList(flavours, prompter);
        listed = true;
        // No choice is made among several flavours: the empty answer declines, and `listed`
        // carries the fact out of the callback.
        return std::optional<std::string>();
    });
    if (found.outcome == GameFolderPick::kSet) view.SetShownGameFolder(found.folder);
    // Nothing found: the command itself then refuses without a game folder.
    if (found.outcome == GameFolderPick::kNotFound) ShowFailure(prompter, kInstallPathMissingCli, found.cause);
    // Finding nothing still returns true, unlike a list of flavours, which the caller turns into a
    // usage error.
    return !listed;
}

}  // namespace parlo
