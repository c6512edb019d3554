#pragma once
// How the end of a transfer is worded: the completion message, or the failure's own message.
#include "base/Prompter.h"
#include "base/Result.h"
#include "transfer/TransferCodes.h"

namespace parlo {

void ShowUploadOutcome(const Result<UploadCode>& outcome, Prompter& prompter);
void ShowDownloadOutcome(const Result<DownloadCode>& outcome, Prompter& prompter);

}  // namespace parlo
