#pragma once
// The flows around the restore that the window and parlo-cli share: the recovery of an
// interrupted run at start, undo and the restore of the snapshot.
#include <string>

#include "commands/Commands.h"

namespace parlo {

class AppContext;

// Brings the game folder back to a clean state after a kill (Recovery.h). Call at start and
// whenever the game folder changes, before anything else touches it. Silent when there was
// nothing to do or another Parlo works on the folder (that one's run is its own); the failure
// message when an interrupted run could not be resolved. True unless that failed.
bool RecoverAtStart(const std::string& gameFolder, Prompter& prompter);

// Undo and the snapshot for the categories ticked on the download side, with a question first;
// refused while a transfer runs or another Parlo works on the game folder. What they replaced
// is left in Sarvo/Trash for the front end to empty off the wait (Cleanup.h).
CommandResult OnUndo(AppContext& ctx, MainView& view);
CommandResult OnRestoreOriginal(AppContext& ctx, MainView& view);

}  // namespace parlo
