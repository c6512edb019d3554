#include "cli/ConsoleView.h"

#include "app/AppContext.h"
#include "backup/BackupCategory.h"

namespace parlo {

bool ConsoleView::IsChecked(int id) const {
    auto it = checks_.find(id);
    return it != checks_.end() && it->second;
}

void ConsoleView::ApplyAccountDisplay(const AccountDisplay& display) {
    display_ = display;
    SetChecked(kDownloadAddonBox, display.addonChecked);
    SetChecked(kDownloadCacheBox, display.cacheChecked);
    SetChecked(kDownloadFontBox, display.fontChecked);
}

void ConsoleView::SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) {
    prompter_.ShowProgress(ProgressWidth(done, total, mode));
}

void ConsoleView::RefreshAccountDisplay() {
    bool ok = false;
    AccountDisplay d = RefreshAccountUsage(ctx_, usage_, prompter_, &ok);
    lastQueryOk_ = ok;
    ApplyAccountDisplay(d);
}

}  // namespace parlo
