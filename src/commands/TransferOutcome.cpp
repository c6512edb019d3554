#include "commands/TransferOutcome.h"

#include "commands/Texts.h"
#include "commands/Wording.h"
#include "platform/CauseLog.h"

namespace parlo {

void ShowUploadOutcome(const Result<UploadCode>& outcome, Prompter& prompter) {
    switch (outcome.code) {
        case UploadCode::Done: prompter.Message(kUploadDoneMessage, MessageKind::Completion); return;
        case UploadCode::LengthUnknown: ShowFailure(prompter, kPacketSizeMessage, outcome.cause); return;
        default: ShowFailure(prompter, ErrorCodeMessage(kUploadFailedFormat, ErrorNumber(outcome.code)), outcome.cause);
    }
}

void ShowDownloadOutcome(const Result<DownloadCode>& outcome, Prompter& prompter) {
    switch (outcome.code) {
        case DownloadCode::Done: prompter.Message(kDownloadDoneMessage, MessageKind::Completion); return;
        case DownloadCode::NothingToDownload:
            LogCause(outcome.cause);
            prompter.Message(kNothingToDownloadMessage, MessageKind::Information);
            return;
        case DownloadCode::SizeUnknown: ShowFailure(prompter, kPacketSizeMessage, outcome.cause); return;
        case DownloadCode::NotApplied: ShowFailure(prompter, kApplyFailedMessage, outcome.cause); return;
        default:
            ShowFailure(prompter, ErrorCodeMessage(kDownloadFailedFormat, ErrorNumber(outcome.code)), outcome.cause);
    }
}

}  // namespace parlo
