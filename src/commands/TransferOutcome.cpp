/*
 * Turns the result of a finished upload or download into one prompter message. Completions and
 * mere information are shown as such; everything else goes through ShowFailure, which also logs
 * the cause. Codes without wording of their own fall to the default cases, where the message
 * carries the code's number.
 */
#include "commands/TransferOutcome.h"

#include "commands/CauseLines.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "platform/CauseLog.h"
#include "transfer/CodeConversions.h"

namespace parlo {

void ShowUploadOutcome(const Result<UploadCode>& outcome, Prompter& prompter) {
    switch (outcome.code) {
        case UploadCode::Done: prompter.Message(kUploadDoneMessage, MessageKind::Completion); return;
        case UploadCode::LengthUnknown: ShowFailure(prompter, kPacketSizeMessage, outcome.cause); return;
        default: ShowFailure(prompter, ErrorCodeMessage(kUploadFailedFormat, ErrorNumber(outcome.code)), outcome.cause);
    }
}

void ShowDownloadOutcome(const Result<DownloadCode>& outcome, Prompter& prompter) {
    // Tested before the switch: a code that stands for a refused restore is worded from its
    // RestoreCode and would otherwise end in the numbered default message.
    if (const std::optional<RestoreCode> refused = AppliedRefusal(outcome.code)) {
        const RestoreResult applied{*refused, outcome.cause};
        ShowFailure(prompter, WithCause(kApplyFailedMessage, RestoreCauseLine(applied)), outcome.cause);
        return;
    }
    switch (outcome.code) {
        case DownloadCode::Done: prompter.Message(kDownloadDoneMessage, MessageKind::Completion); return;
        case DownloadCode::NothingToDownload:
            // Logged by hand because ShowFailure would show this outcome as a failure, and it is
            // only information.
            LogCause(outcome.cause);
            prompter.Message(kNothingToDownloadMessage, MessageKind::Information);
            return;
        case DownloadCode::SizeUnknown: ShowFailure(prompter, kPacketSizeMessage, outcome.cause); return;
        case DownloadCode::NotApplied: ShowFailure(prompter, kApplyFailedMessage, outcome.cause); return;
        case DownloadCode::GameFolderBusy:
            LogCause(outcome.cause);
            prompter.Message(WithCause(kBusyMessage, kOtherParloCause), MessageKind::Information);
            return;
        default: {
            // NotWritten alone does not say that space ran out, so the cause's own text is
            // searched for "no room". Rewording that cause where it is made would silently drop
            // the extra line here.
            const std::string text = ErrorCodeMessage(kDownloadFailedFormat, ErrorNumber(outcome.code));
            // The archive would not fit: how much it needs and how much there is.
            const bool noRoom =
                outcome.code == DownloadCode::NotWritten && outcome.cause.find("no room") != std::string::npos;
            ShowFailure(prompter, noRoom ? WithCause(text, NoSpaceLine(outcome.cause)) : text, outcome.cause);
        }
    }
}

}  // namespace parlo
