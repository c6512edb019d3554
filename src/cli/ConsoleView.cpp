/*
 * Passes transfer progress to the prompter's bar and keeps the latest account query's outcome for
 * the commands to read.
 */
#include "cli/ConsoleView.h"

#include "app/AppContext.h"
#include "platform/Interrupts.h"

namespace parlo {

void ConsoleView::ApplyAccountDisplay(const AccountDisplay& display) {
    display_ = display;
    // Overwrites earlier download boxes, so ChooseForDownload has to come after a refresh to take
    // effect.
    download_ = display.stored;
}

void ConsoleView::SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) {
    prompter_.ShowProgress(ProgressWidth(done, total, mode));
}

void ConsoleView::RefreshAccountDisplay() {
    if (CaughtInterrupt()) return;  // the run is winding down: no new request
    bool ok = false;
    AccountDisplay d = RefreshAccountUsage(ctx_, usage_, prompter_, &ok);
    lastQueryOk_ = ok;
    ApplyAccountDisplay(d);
}

}  // namespace parlo
