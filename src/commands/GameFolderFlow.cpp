/*
 * Turns the result codes of the game folder steps into a pick and the message that belongs to it.
 * The automatic look and a chosen folder each run their own step first, then pass its result to
 * one shared function, which settles several flavours through the chooser and maps the final code
 * to an outcome. The check of a named folder stands apart: it takes no context and lists several
 * flavours instead of asking.
 */
#include "commands/GameFolderFlow.h"

#include "commands/ShownText.h"
#include "commands/Texts.h"
#include "commands/Wording.h"

namespace parlo {

namespace {

// Set, or the flavour the user chose (stored when `store`), or declined.
GameFolderPick Finish(AppContext& ctx, GameFolderStep step, bool store, Prompter& prompter,
                      const FlavourChooser& choose) {
    // The question is asked at most once: should the chosen flavour come back as Choose again, the
    // switch below ends it as declined without a message.
    if (step.result.Is(GameFolderCode::Choose)) {
        // An empty chooser counts as declining, since calling an empty std::function would throw.
        std::optional<std::string> chosen = choose ? choose(step.flavours) : std::nullopt;
        if (!chosen) return {GameFolderPick::kDeclined, {}, {}};
        step = UseGameFolder(ctx, *chosen, store);
    }
    switch (step.result.code) {
        // A path that could not be stored is still in use for this run, so after its message the
        // result is kSet with step.folder.
        case GameFolderCode::NotStored: ShowFailure(prompter, kPathNotSavedMessage, step.result.cause); [[fallthrough]];
        case GameFolderCode::Set: return {GameFolderPick::kSet, step.folder, {}};
        case GameFolderCode::NoGame: ShowFailure(prompter, kNoGameInFolderMessage, step.result.cause); break;
        case GameFolderCode::NotThere: ShowFailure(prompter, kFolderNotThereMessage, step.result.cause); break;
        case GameFolderCode::Missing: return {GameFolderPick::kNotFound, {}, step.result.cause};
        case GameFolderCode::Choose: break;
    }
    return {GameFolderPick::kDeclined, {}, {}};
}

}  // namespace

GameFolderPick LocateGameFolder(AppContext& ctx, Prompter& prompter, const FlavourChooser& choose) {
    // The one-argument overload is the step itself, not a recursion. Its result is finished with
    // store set to true, so a flavour chosen here is stored too.
    return Finish(ctx, LocateGameFolder(ctx), true, prompter, choose);
}

void ShowGameFolderMissing(Prompter& prompter, bool atStart, const std::string& cause) {
    ShowFailure(prompter, atStart ? kInstallPathMissingAtStart : kInstallPathMissingAuto, cause);
}

GameFolderPick ChooseGameFolder(AppContext& ctx, const std::string& folder, bool store, Prompter& prompter,
                                const FlavourChooser& choose) {
    if (folder.empty()) return {GameFolderPick::kDeclined, {}, {}};
    return Finish(ctx, UseGameFolder(ctx, folder, store), store, prompter, choose);
}

std::optional<std::string> CheckNamedGameFolder(const std::string& folder, Prompter& prompter) {
    const GameFolderResolution r = ResolveGameFolder(folder);
    switch (r.kind) {
        case GameFolderResolution::kGame: return r.folder;
        case GameFolderResolution::kFlavours: ShowFlavourList(r.flavours, prompter); break;
        case GameFolderResolution::kNoGame:
            ShowFailure(prompter, kNoGameInFolderMessage, "no game executable, Interface or WTF in " + folder);
            break;
        case GameFolderResolution::kMissing:
            ShowFailure(prompter, kFolderNotThereMessage, "no folder " + folder);
            break;
    }
    return std::nullopt;
}

void ShowFlavourList(const std::vector<std::string>& flavours, Prompter& prompter) {
    std::string text = kSeveralFlavoursMessage;
    // The heading has no line end of its own, so each folder brings a leading LF: two flavours add
    // two lines.
    for (const std::string& f : flavours) text += "\n" + PathInText(f);
    prompter.Message(text, MessageKind::Failure);
}

}  // namespace parlo
