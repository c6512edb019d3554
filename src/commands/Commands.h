#pragma once
// The four commands of the main window as flows over the context and a view.
#include "backup/ArchiveBuilder.h"
#include "commands/MainView.h"
#include "commands/Texts.h"

namespace parlo {

class AppContext;

// How a command ended, for front ends that report it (parlo-cli's exit status).
enum class CommandResult {
    Stopped,  // refused, failed or answered No
    Started,  // a worker runs; it reports the outcome (view.Workers().LastSucceeded() after Join)
    Done,     // ended with its completion message
};

// The archive builder's own message(s) for a failed build; nothing for Built or Empty.
void ShowBuildFailure(const Result<BuildCode>& built, Prompter& prompter);

// While a worker runs (g_transferBusy): shows kBusyMessage and returns true.
bool RefuseWhileBusy(Prompter& prompter);

class ArchivePrebuild;

struct UploadOptions {
    bool sendAll = false;                 // send every ticked category, changed or not
    bool commandLine = false;             // word the nothing-changed message for parlo-cli
    ArchivePrebuild* prebuild = nullptr;  // archives already being built for this game folder
};

// Each runs on the UI thread and shows its messages on view.UiPrompter(). An upload sends only
// the ticked categories that changed since this machine last sent them (KeptArchives.h).
CommandResult OnUpload(AppContext& ctx, MainView& view, const UploadOptions& options);
CommandResult OnUpload(AppContext& ctx, MainView& view);
CommandResult OnDownload(AppContext& ctx, MainView& view);
CommandResult OnResetSettings(AppContext& ctx, MainView& view);
CommandResult OnDeleteAllUploads(AppContext& ctx, MainView& view);

}  // namespace parlo
