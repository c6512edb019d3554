#pragma once
// parlo-cli's stand-in for the main window: check boxes in memory, the display as text.
#include <map>
#include <string>

#include "cli/ConsolePrompter.h"
#include "commands/MainView.h"

namespace parlo {

class AppContext;

class ConsoleView : public MainView {
public:
    ConsoleView(AppContext& ctx, ConsolePrompter& prompter) : ctx_(ctx), prompter_(prompter) {}
    ~ConsoleView() override { workers_.Join(); }

    bool IsChecked(int id) const override;
    void SetChecked(int id, bool checked) override { checks_[id] = checked; }
    std::string ShownGameFolder() const override { return shownGameFolder_; }
    void ApplyAccountDisplay(const AccountDisplay& display) override;
    Prompter& UiPrompter() override { return prompter_; }
    TransferWorkers& Workers() override { return workers_; }

    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override;
    void RefreshAccountDisplay() override;
    AccountUsage StoredUsage() override { return usage_; }
    Prompter& WorkerPrompter() override { return prompter_; }

    void SetShownGameFolder(std::string text) { shownGameFolder_ = std::move(text); }
    const AccountDisplay& Display() const { return display_; }
    bool LastQueryOk() const { return lastQueryOk_; }

private:
    AppContext& ctx_;
    ConsolePrompter& prompter_;
    std::map<int, bool> checks_;
    std::string shownGameFolder_;
    AccountUsage usage_;
    AccountDisplay display_ = ComputeAccountDisplay({}, 0);
    bool lastQueryOk_ = false;
    TransferWorkers workers_;
};

}  // namespace parlo
