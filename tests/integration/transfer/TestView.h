#pragma once
// A main window for tests: check boxes in memory, every progress call recorded, the account
// refresh run for real against the context's backup host.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "base/Prompter.h"
#include "commands/Commands.h"
#include "commands/MainView.h"

namespace parlo::test {

class TestView : public MainView {
public:
    struct Progress {
        uint64_t done;
        int64_t total;
        ProgressMode mode;
    };

    TestView(AppContext& ctx, Prompter& prompter) : ctx_(ctx), prompter_(prompter) {}
    ~TestView() override { workers_.Join(); }

    BoxChoice UploadChoice() const override {
        std::lock_guard l(m_);
        return upload_;
    }
    BoxChoice DownloadChoice() const override {
        std::lock_guard l(m_);
        return download_;
    }
    // {addon, cache, font} of one side.
    void TickUpload(BoxChoice boxes) {
        std::lock_guard l(m_);
        upload_ = boxes;
    }
    void TickDownload(BoxChoice boxes) {
        std::lock_guard l(m_);
        download_ = boxes;
    }
    std::string ShownGameFolder() const override { return shown; }
    void ApplyAccountDisplay(const AccountDisplay& d) override {
        std::lock_guard l(m_);
        download_ = d.stored;
        display_ = d;
    }
    Prompter& UiPrompter() override { return prompter_; }
    TransferWorkers& Workers() override { return workers_; }

    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override {
        std::lock_guard l(m_);
        progress_.push_back({done, total, mode});
    }
    void RefreshAccountDisplay() override {
        busyAtRefresh = g_transferBusy.load();
        ++refreshes;
        AccountDisplay d = RefreshAccountUsage(ctx_, usage, prompter_);
        ApplyAccountDisplay(d);
    }
    AccountUsage StoredUsage() override { return usage; }
    Prompter& WorkerPrompter() override { return prompter_; }

    // Waits for the started worker.
    void Wait() { workers_.Join(); }
    std::vector<Progress> progress() const {
        std::lock_guard l(m_);
        return progress_;
    }
    AccountDisplay display() const {
        std::lock_guard l(m_);
        return display_;
    }

    std::string shown;  // ShownGameFolder
    AccountUsage usage;
    std::atomic<int> refreshes{0};
    std::atomic<bool> busyAtRefresh{false};

private:
    AppContext& ctx_;
    Prompter& prompter_;
    mutable std::mutex m_;
    BoxChoice upload_, download_;
    std::vector<Progress> progress_;
    AccountDisplay display_;
    TransferWorkers workers_;
};

// One side's command as the window runs it: the game folder `folder` set and shown, the account
// refreshed as the window does when it opens, `boxes` ticked on that side, and its worker, if one
// starts, waited for. The command's result.
inline CommandResult RunSide(AppContext& ctx, TestView& view, const std::string& folder, bool upload, BoxChoice boxes,
                             const UploadOptions& options = {}) {
    ctx.GameFolder() = folder;
    view.shown = folder;
    view.RefreshAccountDisplay();
    if (upload)
        view.TickUpload(boxes);
    else
        view.TickDownload(boxes);
    const CommandResult r = upload ? OnUpload(ctx, view, options) : OnDownload(ctx, view);
    if (r == CommandResult::Started) view.Wait();
    return r;
}

// A configuration for tests: the given hosts.
inline Config TestConfig(const std::string& backupHost, const std::string& loginHost = "") {
    Config c = DefaultConfig();
    c.backupHost = backupHost;
    if (!loginHost.empty()) c.loginHost = loginHost;
    return c;
}

}  // namespace parlo::test
