#include "app/GameFolder.h"

#include "app/AppContext.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"

namespace parlo {

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool AppContext::LocateGameFolder() {
    std::string path;
    // An empty stored value counts as missing: an empty game folder would put the work folders
    // into whatever the current directory is.
    if (RegistryReadString(kInstallPathValue, path, kGameFolderCapacity, kHkeyLocalMachine) <= 0) {
        prompter().Message(kInstallPathMissingAtStart, MessageKind::Failure);
        return false;
    }
    GameFolder() = WithTrailingSlash(path);
    PrepareWorkFolders();
    return true;
}

std::string ApplyPickedGameFolder(AppContext& context, const std::string& picked) {
    if (picked.empty()) return {};
    std::string path = WithTrailingSlash(picked);
    context.GameFolder() = path;
    context.PrepareWorkFolders();
    if (RegistryWriteString(kInstallPathValue, path, kHkeyLocalMachine) == 0)
        context.prompter().Message(kPathNotSavedMessage, MessageKind::Failure);
    return path;
}

GameFolderModeResult ApplyGameFolderMode(AppContext& context, bool automatic, const std::string& manualText) {
    GameFolderModeResult result;
    result.automatic = automatic;
    std::string text;
    if (automatic) {
        if (RegistryReadString(kInstallPathValue, text, kGameFolderCapacity, kHkeyLocalMachine) < 0) text.clear();
        result.registryText = text;
    } else {
        text = manualText;
    }
    if (!text.empty()) {
        context.GameFolder() = WithTrailingSlash(text);
        context.PrepareWorkFolders();
        result.gameFolderChanged = true;
    }
    if (automatic && text.empty()) {
        context.prompter().Message(kInstallPathMissingAuto, MessageKind::Failure);
        result.switchToManual = true;
    }
    return result;
}

}  // namespace parlo
