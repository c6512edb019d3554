#include "commands/Commands.h"

#include "app/AppContext.h"
#include "backup/ArchiveBuilder.h"
#include "backup/UploadSelection.h"
#include "net/AccountQueries.h"
#include "platform/FolderOps.h"
#include "platform/Prompter.h"
#include "transfer/DownloadThread.h"
#include "transfer/UploadThread.h"

namespace parlo {

namespace {

// The add-on box selects Interface and WTF, the cache box WDB, the font box Fonts.
UploadSelection SelectionFrom(const MainView& view, int addonBox, int cacheBox, int fontBox) {
    UploadSelection s;
    s.Clear();
    s.interface = s.wtf = view.IsChecked(addonBox);
    s.wdb = view.IsChecked(cacheBox);
    s.fonts = view.IsChecked(fontBox);
    return s;
}

// The work always uses the context's game folder; a shown but never applied text is not enough.
bool GameFolderSet(const AppContext& ctx, const MainView& view) {
    return !view.ShownGameFolder().empty() && !ctx.GameFolder().empty();
}

}  // namespace

CommandResult OnUpload(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (g_transferBusy.load()) {
        p.Message(kBusyMessage);
        return CommandResult::Stopped;
    }
    WaitCursor wait(p);
    if (!GameFolderSet(ctx, view)) {
        p.Message(kNoGameFolderMessage);
        return CommandResult::Stopped;
    }
    UploadSelection selection = SelectionFrom(view, kUploadAddonBox, kUploadCacheBox, kUploadFontBox);
    if (!selection.Any()) {
        p.Message(kChooseUploadMessage);
        return CommandResult::Stopped;
    }
    if (!p.Ask(kUploadQuestion)) return CommandResult::Stopped;
    if (!QueryUploadCapacity(ctx.config().backupHost)) {
        p.Message(kCapacityRefusedMessage);
        return CommandResult::Stopped;
    }
    const std::string gameFolder = ctx.GameFolder();
    const int built = BuildUploadArchives(gameFolder, selection, p);
    if (built < 0) {
        p.Message(kBuildFailedMessage);
        DeleteTempArchives(gameFolder, "All");
        return CommandResult::Stopped;
    }
    if (built == 0) {
        p.Message(kNothingToUploadMessage);
        return CommandResult::Stopped;
    }
    const int size = CheckUploadSize(gameFolder, selection, ctx.maxUploadLimit, p);
    if (size < 0) {
        p.Message(kUploadSizeUnreadableMessage);
        DeleteTempArchives(gameFolder, "All");
        return CommandResult::Stopped;
    }
    if (size == 0) {
        DeleteTempArchives(gameFolder, "All");
        return CommandResult::Stopped;
    }
    const CategoryFlags flags = selection.Flags();
    return StartUploadWorker(view, view.Workers(), ctx, flags, p) ? CommandResult::Started : CommandResult::Stopped;
}

CommandResult OnDownload(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (g_transferBusy.load()) {
        p.Message(kBusyMessage);
        return CommandResult::Stopped;
    }
    WaitCursor wait(p);
    if (!GameFolderSet(ctx, view)) {
        p.Message(kNoGameFolderMessage);
        return CommandResult::Stopped;
    }
    UploadSelection selection = SelectionFrom(view, kDownloadAddonBox, kDownloadCacheBox, kDownloadFontBox);
    if (!selection.Any()) {
        p.Message(kChooseDownloadMessage);
        return CommandResult::Stopped;
    }
    if (!p.Ask(kDownloadQuestion)) return CommandResult::Stopped;
    const CategoryFlags flags = selection.Flags();
    // The worker writes by absolute paths below its own copy of the game folder, so the
    // process's current directory is left alone.
    return StartDownloadWorker(view, view.Workers(), ctx, flags, p) ? CommandResult::Started : CommandResult::Stopped;
}

CommandResult OnResetSettings(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (g_transferBusy.load()) {
        p.Message(kBusyMessage);
        return CommandResult::Stopped;
    }
    const std::string gameFolder = ctx.GameFolder();
    if (gameFolder.empty()) {
        p.Message(kNoGameFolderMessage);
        return CommandResult::Stopped;
    }
    if (!p.Ask(kResetQuestion)) return CommandResult::Stopped;
    WaitCursor wait(p);
    for (const BackupCategory* c : kResetOrder) DeleteFolderTree(gameFolder + std::string(c->folder));
    p.Message(kResetDoneMessage);
    return CommandResult::Done;
}

CommandResult OnDeleteAllUploads(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (g_transferBusy.load()) {
        p.Message(kBusyMessage);
        return CommandResult::Stopped;
    }
    if (!p.Ask(kDeleteAllQuestion)) return CommandResult::Stopped;
    WaitCursor wait(p);
    bool removed = false;
    if (RequestRemoveAll(ctx.config().backupHost, ctx.GetUserId(), p, &removed)) view.RefreshAccountDisplay();
    return removed ? CommandResult::Done : CommandResult::Stopped;
}

}  // namespace parlo
