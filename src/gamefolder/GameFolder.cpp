/*
 * Sets the game folder in use, from the automatic search or from a folder the user names, and
 * reports the end in a GameFolderStep. Both ways resolve the folder first and reach SetGameFolder
 * only with a single game folder, so every other outcome leaves the holder as it was. The settings
 * store is written by UseGameFolder alone.
 */
#include "gamefolder/GameFolder.h"

#include "platform/SettingsStore.h"

namespace parlo {

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

namespace {

void SetGameFolder(GameFolderHolder& ctx, const std::string& folder) {
    // The folder must be in place, slash included, before the work folders are made, since their
    // paths are built from it.
    ctx.GameFolder() = WithTrailingSlash(folder);
    ctx.PrepareWorkFolders();
}

}  // namespace

GameFolderStep LocateGameFolder(GameFolderHolder& ctx, const GameFolderSearch& search) {
    GameFolderLocation found = LocateGameFolders(search);
    GameFolderStep step;
    step.origin = found.origin;
    switch (found.use.kind) {
        case GameFolderResolution::kGame:
            SetGameFolder(ctx, found.use.folder);
            step.result = GameFolderCode::Set;
            // Read back from the holder, so the step carries the form with the trailing "/".
            step.folder = ctx.GameFolder();
            break;
        case GameFolderResolution::kFlavours:
            step.result = GameFolderCode::Choose;
            step.flavours = std::move(found.use.flavours);
            break;
        default:
            step.result = {GameFolderCode::Missing,
                           "no game folder stored in " + SettingsFilePath() + " nor named by a Wine prefix"};
            break;
    }
    return step;
}

GameFolderStep UseGameFolder(GameFolderHolder& ctx, const std::string& folder, bool store) {
    // Resolving changes nothing, so the early returns below need no undoing.
    GameFolderResolution r = ResolveGameFolder(folder);
    GameFolderStep step;
    switch (r.kind) {
        case GameFolderResolution::kMissing:
            step.result = {GameFolderCode::NotThere, "no folder " + folder};
            return step;
        case GameFolderResolution::kNoGame:
            step.result = {GameFolderCode::NoGame, "no game executable, Interface or WTF in " + folder};
            return step;
        case GameFolderResolution::kFlavours:
            step.result = GameFolderCode::Choose;
            step.flavours = std::move(r.flavours);
            return step;
        case GameFolderResolution::kGame: break;
    }
    SetGameFolder(ctx, r.folder);
    step.folder = ctx.GameFolder();
    step.result = GameFolderCode::Set;
    // A return of 0 means the write failed. The result is then replaced but the folder stays set,
    // so step.folder is valid for NotStored too.
    if (store && RegistryWriteString(kInstallPathValue, step.folder, kHkeyLocalMachine) == 0)
        step.result = {GameFolderCode::NotStored, "cannot write " + SettingsFilePath()};
    return step;
}

}  // namespace parlo
