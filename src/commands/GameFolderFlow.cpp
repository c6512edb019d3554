#include "commands/GameFolderFlow.h"

#include "commands/Texts.h"
#include "commands/Wording.h"

namespace parlo {

bool LocateGameFolder(AppContext& ctx, Prompter& prompter) {
    const Result<GameFolderCode> found = ctx.LocateGameFolder();
    if (found.Is(GameFolderCode::Set)) return true;
    ShowFailure(prompter, kInstallPathMissingAtStart, found.cause);
    return false;
}

std::string PickGameFolder(AppContext& ctx, const std::string& picked, Prompter& prompter) {
    const PickedFolder folder = ApplyPickedGameFolder(ctx, picked);
    if (folder.result.Is(GameFolderCode::NotStored)) ShowFailure(prompter, kPathNotSavedMessage, folder.result.cause);
    return folder.path;
}

GameFolderModeResult ChooseGameFolderMode(AppContext& ctx, bool automatic, const std::string& manualText,
                                          Prompter& prompter) {
    GameFolderModeResult result = ApplyGameFolderMode(ctx, automatic, manualText);
    if (result.switchToManual) prompter.Message(kInstallPathMissingAuto, MessageKind::Failure);
    return result;
}

}  // namespace parlo
