#include "commands/Commands.h"

#include <optional>

#include "commands/ArchivePrebuild.h"
#include "commands/CauseLines.h"
#include "commands/GameGuard.h"
#include "commands/Wording.h"

#include "app/AppContext.h"
#include "backup/ArchiveBuilder.h"
#include "backup/GameFolderLock.h"
#include "backup/KeptArchives.h"
#include "backup/Restore.h"
#include "backup/UploadSelection.h"
#include "base/Prompter.h"
#include "net/AccountQueries.h"
#include "platform/CauseLog.h"
#include "transfer/DownloadThread.h"
#include "transfer/UploadThread.h"

namespace parlo {

namespace {

// What differs between the upload and the download side of the window.
struct TransferSide {
    BoxChoice (MainView::*choice)() const;
    const char* chooseMessage;
    const char* question;
    GuardedCommand guard;
};

constexpr TransferSide kUploadSide{&MainView::UploadChoice, kChooseUploadMessage, kUploadQuestion,
                                   GuardedCommand::Backup};
constexpr TransferSide kDownloadSide{&MainView::DownloadChoice, kChooseDownloadMessage, kDownloadQuestion,
                                     GuardedCommand::Restore};

// The checks both transfers start with, under the caller's wait cursor: a game folder, a choice
// (the add-on box selects Interface and WTF, the cache box WDB, the font box Fonts) and Yes to
// the question, asked only when the running game allows the command. Nothing when it stops.
std::optional<UploadSelection> ChooseTransfer(const AppContext& ctx, MainView& view, const TransferSide& side) {
    Prompter& p = view.UiPrompter();
    // The work always uses the context's game folder; a shown but never applied text is not enough.
    if (view.ShownGameFolder().empty() || ctx.GameFolder().empty()) {
        p.Message(kNoGameFolderMessage, MessageKind::Information);
        return std::nullopt;
    }
    const UploadSelection selection = UploadSelection::FromBoxes((view.*side.choice)());
    if (!selection.Any()) {
        p.Message(side.chooseMessage, MessageKind::Information);
        return std::nullopt;
    }
    if (!GameAllows(side.guard, p) || !p.Ask(side.question)) return std::nullopt;
    return selection;
}

}  // namespace

void ShowBuildFailure(const Result<BuildCode>& built, Prompter& prompter) {
    switch (built.code) {
        case BuildCode::Built:
        case BuildCode::Empty:
        case BuildCode::Cancelled: return;  // the user's own doing
        case BuildCode::NotCreated: ShowFailure(prompter, kCreateArchiveMessage, built.cause); return;
        case BuildCode::NotAdded: ShowFailure(prompter, kAddArchiveMessage, built.cause); return;
        case BuildCode::NotAddedNorClosed:
            ShowFailure(prompter, kAddArchiveMessage, built.cause);
            prompter.Message(kCloseArchiveMessage, MessageKind::Failure);
            return;
        case BuildCode::NotFinished: ShowFailure(prompter, kCloseArchiveMessage, built.cause); return;
    }
}

bool RefuseWhileBusy(Prompter& prompter) {
    if (!g_transferBusy.load()) return false;
    prompter.Message(kBusyMessage, MessageKind::Information);
    return true;
}

namespace {

// Another process (the window, parlo-cli) restores into the game folder or puts folders back: the
// archives in Sarvo/Temp and the category folders are its own until it is done.
bool RefuseWhileGameFolderBusy(const AppContext& ctx, Prompter& prompter) {
    if (ctx.GameFolder().empty() || !IsGameFolderBusy(ctx.GameFolder())) return false;
    prompter.Message(WithCause(kBusyMessage, kOtherParloCause), MessageKind::Information);
    return true;
}

}  // namespace

namespace {

// Which ticked categories need to go up: a folder is left out when its fingerprint is the one
// this machine last sent, the service still stores that size, and nobody has uploaded since (the
// last-upload stamp is still the one this machine left).
struct UploadPlan {
    UploadSelection send;
    std::array<std::string, kCategoryCount> trees;
    bool skipped = false;  // a ticked category was left out as unchanged
};

UploadPlan PlanUpload(const std::string& gameFolder, const UploadSelection& chosen, const KeptRecord& record,
                      const std::optional<AccountUsage>& now, const PrebuiltArchives* pre) {
    UploadPlan plan;
    plan.send = chosen;
    for (const BackupCategory* c : kUploadOrder) {
        if (!chosen.For(*c)) continue;
        // A folder built beforehand keeps the fingerprint taken before its build.
        const std::optional<std::string> tree = pre && pre->attempted.For(*c)
                                                    ? std::optional<std::string>(pre->trees[c->index])
                                                    : FingerprintCategory(gameFolder, *c);
        if (tree) plan.trees[c->index] = *tree;
        const std::optional<KeptEntry>& e = record.For(*c);
        if (tree && now && now->lastUpload && e && !e->tree.empty() && e->tree == *tree &&
            e->storedSize == now->storedBytes[c->index] && e->storedSize > 0 && e->stamp == *now->lastUpload) {
            plan.send.For(*c) = false;
            plan.skipped = true;
        }
    }
    return plan;
}

// Deletes what this build made, so that no unsent archive stays in Sarvo/Temp.
void DropBuiltArchives(const std::string& gameFolder) { DropUnkeptArchives(gameFolder); }

}  // namespace

CommandResult OnUpload(AppContext& ctx, MainView& view, const UploadOptions& options) {
    Prompter& p = view.UiPrompter();
    if (RefuseWhileBusy(p) || RefuseWhileGameFolderBusy(ctx, p)) return CommandResult::Stopped;
    WaitCursor wait(p);
    std::optional<UploadSelection> chosen = ChooseTransfer(ctx, view, kUploadSide);
    if (!chosen) return CommandResult::Stopped;
    // Every refusal, an unreachable service included, gets the same message.
    const std::string backupHost = ctx.config().backupHost, userId = ctx.GetUserId();
    Result<AccountCode> capacity{AccountCode::NoReply};
    std::optional<AccountUsage> now;  // what the service stores right now; nothing: not known
    view.RunModal([&] {
        capacity = QueryUploadCapacity(backupHost);
        if (!capacity.Is(AccountCode::Ok) || options.sendAll) return;
        AccountUsage usage;
        if (QueryAccountUsage(backupHost, userId, usage).result.Is(AccountCode::Ok)) now = usage;
    });
    if (!capacity.Is(AccountCode::Ok)) {
        ShowFailure(p, kCapacityRefusedMessage, capacity.cause);
        return CommandResult::Stopped;
    }
    const std::string gameFolder = ctx.GameFolder();
    UploadPlan plan;
    bool unchanged = false;
    Result<BuildCode> built{BuildCode::NotCreated};
    view.RunModal([&] {
        const KeptRecord record = ReadKeptRecord(gameFolder, backupHost, userId);
        std::optional<PrebuiltArchives> pre;
        if (options.prebuild && options.prebuild->Folder() == gameFolder) pre = options.prebuild->Take();
        // A build beforehand that failed is done again here, where its failure is told.
        if (pre && !pre->result.Is(BuildCode::Built) && !pre->result.Is(BuildCode::Empty)) pre.reset();
        plan = PlanUpload(gameFolder, *chosen, record, options.sendAll ? std::nullopt : now, pre ? &*pre : nullptr);
        unchanged = !plan.send.Any();
        if (unchanged) return;
        UploadSelection rest = plan.send;
        bool anyBuilt = false;
        if (pre) {
            for (const BackupCategory* c : kUploadOrder) {
                if (!plan.send.For(*c) || !pre->attempted.For(*c)) continue;
                rest.For(*c) = false;
                plan.send.For(*c) = pre->built.For(*c);  // an empty folder gives nothing to send
                anyBuilt = anyBuilt || pre->built.For(*c);
            }
        }
        if (!rest.Any()) {
            built = anyBuilt ? BuildCode::Built : BuildCode::Empty;
            return;
        }
        const UploadSelection asked = rest;
        BuildOptions build;
        build.stop = view.StopFlag();
        built = BuildUploadArchives(gameFolder, rest, build);
        for (const BackupCategory* c : kUploadOrder)
            if (asked.For(*c) && !rest.For(*c)) plan.send.For(*c) = false;
        if (built.Is(BuildCode::Empty) && anyBuilt) built = BuildCode::Built;
    });
    // What is left after the unchanged ones may hold no file (an empty WTF beside an unchanged
    // Interface): that too is nothing changed.
    if (unchanged || (built.Is(BuildCode::Empty) && plan.skipped)) {
        p.Message(options.commandLine ? kNothingChangedCliMessage : kNothingChangedMessage, MessageKind::Information);
        return CommandResult::Done;
    }
    UploadSelection& selection = plan.send;
    if (built.Is(BuildCode::Empty)) {
        p.Message(kNothingToUploadMessage, MessageKind::Information);
        return CommandResult::Stopped;
    }
    if (built.Is(BuildCode::Cancelled)) {
        DropBuiltArchives(gameFolder);  // and the ones built beforehand
        return CommandResult::Stopped;
    }
    if (!built.Is(BuildCode::Built)) {
        ShowBuildFailure(built, p);
        p.Message(kBuildFailedMessage, MessageKind::Failure);
        DropBuiltArchives(gameFolder);
        return CommandResult::Stopped;
    }
    uint64_t total = 0;
    const Result<SizeCode> size = CheckUploadSize(gameFolder, selection, ctx.maxUploadLimit, total);
    if (!size.Is(SizeCode::Fits)) {
        if (size.Is(SizeCode::Unreadable))
            ShowFailure(p, kUploadSizeUnreadableMessage, size.cause);
        else
            ShowFailure(p, UploadSizeMessage(total, ctx.maxUploadLimit), size.cause);
        DropBuiltArchives(gameFolder);
        return CommandResult::Stopped;
    }
    TransferJob job = MakeTransferJob(ctx, selection.Flags());
    job.trees = plan.trees;
    if (now) job.stampBefore = now->lastUpload;
    if (!StartUploadWorker(view, view.Workers(), std::move(job))) {
        ShowFailure(p, kUploadThreadFailedMessage, "the upload thread cannot be started");
        DropBuiltArchives(gameFolder);
        return CommandResult::Stopped;
    }
    return CommandResult::Started;
}

CommandResult OnUpload(AppContext& ctx, MainView& view) { return OnUpload(ctx, view, UploadOptions{}); }

CommandResult OnDownload(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (RefuseWhileBusy(p) || RefuseWhileGameFolderBusy(ctx, p)) return CommandResult::Stopped;
    WaitCursor wait(p);
    const std::optional<UploadSelection> chosen = ChooseTransfer(ctx, view, kDownloadSide);
    if (!chosen) return CommandResult::Stopped;
    const CategoryFlags flags = chosen->Flags();
    // The worker writes by absolute paths below its own copy of the game folder, so the
    // process's current directory is left alone.
    if (!StartDownloadWorker(view, view.Workers(), ctx, flags)) {
        ShowFailure(p, kDownloadThreadFailedMessage, "the download thread cannot be started");
        return CommandResult::Stopped;
    }
    return CommandResult::Started;
}

CommandResult OnResetSettings(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (RefuseWhileBusy(p) || RefuseWhileGameFolderBusy(ctx, p)) return CommandResult::Stopped;
    const std::string gameFolder = ctx.GameFolder();
    if (gameFolder.empty()) {
        p.Message(kNoGameFolderMessage, MessageKind::Information);
        return CommandResult::Stopped;
    }
    if (!GameAllows(GuardedCommand::Reset, p) || !p.Ask(kResetQuestion)) return CommandResult::Stopped;
    WaitCursor wait(p);
    // The folders go to Sarvo/Recent, where an undo finds them; what they replace there is left in
    // Sarvo/Trash for the front end to empty off the wait.
    RestoreOptions options;
    options.deferCleanup = true;
    const RestoreResult r = ResetFolders(gameFolder, options);
    if (r.Is(RestoreCode::Done)) {
        LogCause(r.cause);  // done, but something was left behind
        p.Message(kResetDoneMessage, MessageKind::Completion);
        return CommandResult::Done;
    }
    if (r.Is(RestoreCode::Busy)) {
        LogCause(r.cause);
        p.Message(WithCause(kBusyMessage, kOtherParloCause), MessageKind::Information);
    } else {
        ShowFailure(p, WithCause(kResetFailedMessage, RestoreCauseLine(r)), r.cause);
    }
    return CommandResult::Stopped;
}

CommandResult OnDeleteAllUploads(AppContext& ctx, MainView& view) {
    Prompter& p = view.UiPrompter();
    if (RefuseWhileBusy(p)) return CommandResult::Stopped;
    if (!p.Ask(kDeleteAllQuestion)) return CommandResult::Stopped;
    WaitCursor wait(p);
    const std::string backupHost = ctx.config().backupHost, userId = ctx.GetUserId();
    AccountAnswer answer;
    view.RunModal([&] { answer = RequestRemoveAll(backupHost, userId); });
    if (answer.result.Is(AccountCode::Ok))
        p.Message(kRemoveAllDoneMessage, MessageKind::Completion);
    else
        ShowAccountFailure(answer, p);
    // Any reply, whatever it said, is worth a fresh look at the account.
    if (!answer.result.Is(AccountCode::NoReply)) view.RefreshAccountDisplay();
    return answer.result.Is(AccountCode::Ok) ? CommandResult::Done : CommandResult::Stopped;
}

}  // namespace parlo
