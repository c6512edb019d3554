#include "commands/RestoreFlows.h"

#include "commands/CauseLines.h"

#include "app/AppContext.h"
#include "backup/GameFolderLock.h"
#include "backup/Recovery.h"
#include "backup/Restore.h"
#include "backup/UploadSelection.h"
#include "base/Prompter.h"
#include "commands/GameGuard.h"
#include "commands/Refusals.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "platform/CauseLog.h"

namespace parlo {

namespace {

struct PutBackTexts {
    GuardedCommand guard;
    const char* question;
    const char* done;
    RestoreCode nothing;
    const char* nothingMessage;
    bool (*may)(const std::string&, CategoryFlags);
};

constexpr PutBackTexts kUndoTexts{GuardedCommand::Undo,       kUndoQuestion,         kUndoDoneMessage,
                                  RestoreCode::NothingToUndo, kNothingToUndoMessage, &MayUndo};
constexpr PutBackTexts kOriginalTexts{GuardedCommand::Original, kOriginalQuestion,  kOriginalDoneMessage,
                                      RestoreCode::NoOriginal,  kNoOriginalMessage, &MayRestoreOriginal};

CommandResult PutBack(AppContext& ctx, MainView& view, const PutBackTexts& texts,
                      RestoreResult (*run)(const std::string&, CategoryFlags, const RestoreOptions&)) {
    Prompter& p = view.UiPrompter();
    if (RefuseWhileBusy(p)) return CommandResult::Stopped;
    const std::string gameFolder = ctx.GameFolder();
    if (view.ShownGameFolder().empty() || gameFolder.empty()) {
        p.Message(kNoGameFolderMessage, MessageKind::Information);
        return CommandResult::Stopped;
    }
    const UploadSelection selection = UploadSelection::FromBoxes(view.DownloadChoice());
    if (!selection.Any()) {
        p.Message(kChooseUndoMessage, MessageKind::Information);
        return CommandResult::Stopped;
    }
    if (IsGameFolderBusy(gameFolder)) {
        p.Message(WithCause(kBusyMessage, kOtherParloCause), MessageKind::Information);
        return CommandResult::Stopped;
    }
    // The game writes its saved variables when it exits, over whatever is put back now.
    // (Undo and original refuse while it runs; they ask nothing there.)
    if (!GameAllows(texts.guard, p)) return CommandResult::Stopped;
    // Nothing to put back is told before a question that could only lead to it.
    if (!texts.may(gameFolder, selection.Flags())) {
        p.Message(texts.nothingMessage, MessageKind::Information);
        return CommandResult::Stopped;
    }
    if (!p.Ask(texts.question)) return CommandResult::Stopped;
    WaitCursor wait(p);
    RestoreOptions options;
    options.deferCleanup = true;
    const RestoreResult r = run(gameFolder, selection.Flags(), options);
    if (r.Is(RestoreCode::Done)) {
        LogCause(r.cause);  // done, but something was left behind
        p.Message(texts.done, MessageKind::Completion);
        return CommandResult::Done;
    }
    if (r.Is(RestoreCode::Busy)) {
        LogCause(r.cause);
        p.Message(WithCause(kBusyMessage, kOtherParloCause), MessageKind::Information);
    } else if (r.Is(texts.nothing)) {
        LogCause(r.cause);
        p.Message(texts.nothingMessage, MessageKind::Information);
    } else {
        ShowFailure(p, WithCause(kPutBackFailedMessage, RestoreCauseLine(r)), r.cause);
    }
    return CommandResult::Stopped;
}

}  // namespace

bool RecoverAtStart(const std::string& gameFolder, Prompter& prompter) {
    if (gameFolder.empty()) return true;
    RestoreOptions options;
    options.deferCleanup = true;
    const RestoreResult r = RecoverGameFolder(gameFolder, options);
    // An unreadable journal stops only the commands that change the game folder; they say why.
    if (r.Is(RestoreCode::Done) || r.Is(RestoreCode::Busy) || r.Is(RestoreCode::JournalUnreadable)) {
        LogCause(r.cause);
        return true;
    }
    // A folder Parlo will not enter is no interrupted work: its own line says what to do.
    const std::string refusal = RefusalLine(r);
    ShowFailure(prompter, refusal.empty() ? WithCause(kRecoveryFailedMessage, RestoreCauseLine(r)) : refusal, r.cause);
    return false;
}

CommandResult OnUndo(AppContext& ctx, MainView& view) { return PutBack(ctx, view, kUndoTexts, &UndoLastRestore); }

CommandResult OnRestoreOriginal(AppContext& ctx, MainView& view) {
    return PutBack(ctx, view, kOriginalTexts, &RestoreOriginal);
}

}  // namespace parlo
