#pragma once
// What the four command flows need of a main window. The Qt window and parlo-cli implement it.
#include <functional>
#include <string>

#include "commands/AccountDisplay.h"
#include "commands/TransferOutcome.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferWorkers.h"

namespace parlo {

class Prompter;

class MainView : public TransferHost {
public:
    // What is ticked on the upload side and on the download side.
    virtual BoxChoice UploadChoice() const = 0;
    virtual BoxChoice DownloadChoice() const = 0;
    // The game folder the window shows: the stored one in automatic mode, else the typed one.
    virtual std::string ShownGameFolder() const = 0;
    // Shows the account and ticks the download side where something is stored. UI thread.
    virtual void ApplyAccountDisplay(const AccountDisplay& display) = 0;
    // Messages, questions and the wait cursor of the UI thread.
    virtual Prompter& UiPrompter() = 0;
    // Messages of the worker threads; each call blocks its worker until the user closed it.
    virtual Prompter& WorkerPrompter() = 0;
    // Where the started workers are kept until they are joined.
    virtual TransferWorkers& Workers() = 0;
    // Runs `work` to its end before returning, for the UI thread's long steps (the capacity query,
    // the archive build). A window keeps answering meanwhile (a click shows the busy box, which can
    // cancel the step); here it simply runs in place. `work` shows no messages.
    virtual void RunModal(const std::function<void()>& work) { work(); }

    // A worker's end is worded like every other message, on the worker's prompter.
    void UploadEnded(const Result<UploadCode>& outcome) final { ShowUploadOutcome(outcome, WorkerPrompter()); }
    void DownloadEnded(const Result<DownloadCode>& outcome) final {
        ShowDownloadOutcome(outcome, WorkerPrompter());
        RestoreEnded();
    }
    // After a restore's message has been shown (worker thread): the window begins emptying what
    // the restore replaced (Cleanup.h); parlo-cli does that as it exits.
    virtual void RestoreEnded() {}

    // Inherited from TransferHost: SetTransferProgress (worker thread), RefreshAccountDisplay
    // (worker thread at a transfer's end, UI thread after a delete-all; typically
    // RefreshAccountUsage with the prompter of the calling thread, then ApplyAccountDisplay on
    // the UI thread), StoredUsage (UI thread, when a download starts).
};

}  // namespace parlo
