#pragma once
// What the restore, its undo and the recovery of an interrupted run report, and the options
// they share.
#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "base/Result.h"

namespace parlo {

enum class RestoreCode {
    Done = 0,
    ArchiveRefused = -1,     // missing, not a ZIP archive, a damaged directory, a name outside its folder
    UnpackFailed = -2,       // damaged data, a CRC mismatch, more data than declared, a write error
    NoSpace = -3,            // the archives (and the snapshot) do not fit; nothing was changed
    SnapshotFailed = -4,     // the one-time copy could not be made; no folder was moved
    FolderInTheWay = -5,     // a file or a dangling link where a folder belongs, or a folder that cannot be moved
    CopyFailed = -6,         // a copy from the snapshot or across file systems failed
    Busy = -7,               // another Parlo works on this game folder now
    NothingToUndo = -8,      // no Sarvo/Recent folder for any chosen category
    NoOriginal = -9,         // no Sarvo/Original folder for any chosen category
    Unfinished = -10,        // an interrupted run could be neither finished nor undone; its journal stays
    WorkFolderFailed = -11,  // Sarvo cannot hold the lock or the journal
    WorkFolderRefused =
        -12,  // a work folder is a link, not a folder, not the user's or not Parlo's; Sarvo is another game folder's
    JournalUnreadable = -13,  // Sarvo/restore.journal cannot be read or names what no run may touch; it stays
    TwoSpellings = -14,       // the game folder holds a category folder under two spellings (Interface and interface)
    Cancelled = -15,          // the stop flag was raised before the folders changed places; nothing was changed
};

using RestoreResult = Result<RestoreCode>;

// A short English name of the code, for --verbose and test output.
const char* RestoreCodeName(RestoreCode code);

// Called at each step that changes the disk, with the step's name; false makes that step fail as
// if the system had refused it. For tests that stop or fail a run at every step.
using StepHook = std::function<bool(std::string_view step)>;

struct RestoreOptions {
    RestoreOptions(unsigned threadCount = 0, StepHook hook = {})
        : threads(threadCount), step(std::move(hook)) {}  // NOLINT
    unsigned threads;                                     // unpack and copy threads; 0 = one per core
    StepHook step;
    // False: the clean-up (deleting what the run replaced, in Sarvo/Trash) is done before it
    // returns. True: it is left for the caller to do off the user's wait (Cleanup.h). Either way
    // everything the run wrote is on the disk when it returns.
    bool deferCleanup = false;
    // Raised from another thread while a restore (ApplyDownloads) checks, copies the snapshots or
    // unpacks, it ends the run with Cancelled and the game folder as it was; once the folders
    // begin to change places it is no longer looked at and the run finishes.
    const std::atomic<bool>* stop = nullptr;
};

}  // namespace parlo
