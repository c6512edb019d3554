/*
 * Holds the state that the command flows read through MainView: box choices, game folder text,
 * account display and transfer workers. The caller sets the choices before starting a flow, and
 * afterwards reads back the display and whether the last query succeeded. The context and the
 * prompter are references and must outlive the view.
 */
#pragma once
// parlo-cli's stand-in for the main window: the two sides' choices from the command line, the
// account display as text.
#include <string>

#include "cli/ConsolePrompter.h"
#include "commands/MainView.h"
#include "platform/Interrupts.h"

namespace parlo {

class AppContext;

class ConsoleView : public MainView {
public:
    ConsoleView(AppContext& ctx, ConsolePrompter& prompter) : ctx_(ctx), prompter_(prompter) {}
    // Joining here keeps the other members alive until the workers have finished with the view.
    ~ConsoleView() override { workers_.Join(); }

    BoxChoice UploadChoice() const override { return upload_; }
    BoxChoice DownloadChoice() const override { return download_; }
    std::string ShownGameFolder() const override { return shownGameFolder_; }
    void ApplyAccountDisplay(const AccountDisplay& display) override;
    Prompter& UiPrompter() override { return prompter_; }
    // The same object serves both threads; ConsolePrompter's own lock makes that work.
    Prompter& WorkerPrompter() override { return prompter_; }
    TransferWorkers& Workers() override { return workers_; }

    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override;
    void RefreshAccountDisplay() override;
    AccountUsage StoredUsage() override { return usage_; }
    // Transfers watch the process-wide interrupt flag, so the view needs no stop flag of its own.
    const std::atomic<bool>* StopFlag() const override { return &InterruptedFlag(); }

    void ChooseForUpload(BoxChoice boxes) { upload_ = boxes; }
    void ChooseForDownload(BoxChoice boxes) { download_ = boxes; }
    void SetShownGameFolder(std::string text) { shownGameFolder_ = std::move(text); }
    const AccountDisplay& Display() const { return display_; }
    bool LastQueryOk() const { return lastQueryOk_; }

private:
    AppContext& ctx_;
    ConsolePrompter& prompter_;
    BoxChoice upload_, download_;
    std::string shownGameFolder_;
    AccountUsage usage_;
    AccountDisplay display_ = ComputeAccountDisplay({}, 0);
    bool lastQueryOk_ = false;
    TransferWorkers workers_;
};

}  // namespace parlo
