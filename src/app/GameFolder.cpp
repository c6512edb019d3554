/*
 * Sets the context's game folder from the stored install path, a picked folder or typed text, and
 * appends the slash that paths below it rely on. Each route assigns the folder before calling
 * PrepareWorkFolders, which reads it from the context; reversed, the work folders would go below
 * the previous one.
 */
#include "app/GameFolder.h"

#include "platform/SettingsStore.h"

namespace parlo {

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

Result<GameFolderCode> AppContext::LocateGameFolder() {
    std::string path;
    // An empty stored value counts as missing: an empty game folder would put the work folders
    // into whatever the current directory is.
    if (RegistryReadString(kInstallPathValue, path, kGameFolderCapacity, kHkeyLocalMachine) <= 0)
        return {GameFolderCode::Missing, "no game folder stored in " + SettingsFilePath()};
    GameFolder() = WithTrailingSlash(path);
    PrepareWorkFolders();
    return GameFolderCode::Set;
}

PickedFolder ApplyPickedGameFolder(AppContext& context, const std::string& picked) {
    if (picked.empty()) return {GameFolderCode::Missing, {}};
    PickedFolder out{GameFolderCode::Set, WithTrailingSlash(picked)};
    context.GameFolder() = out.path;
    context.PrepareWorkFolders();
    // The path is stored with its slash, so WithTrailingSlash leaves it alone when it is read
    // back.
    if (RegistryWriteString(kInstallPathValue, out.path, kHkeyLocalMachine) == 0)
        out.result = {GameFolderCode::NotStored, "cannot write " + SettingsFilePath()};
    return out;
}

GameFolderModeResult ApplyGameFolderMode(AppContext& context, bool automatic, const std::string& manualText) {
    GameFolderModeResult result;
    result.automatic = automatic;
    std::string text;
    if (automatic) {
        // A negative result and an empty stored value both end as empty text, which leaves the
        // folder alone and sets switchToManual.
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
    result.switchToManual = automatic && text.empty();
    return result;
}

}  // namespace parlo
