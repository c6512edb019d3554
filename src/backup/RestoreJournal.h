#pragma once
// The journal that makes a change of the category folders survive a kill or a power cut.
//
// A run is a transaction: the folders it makes and its work folder (recorded before they exist),
// then steps, each a rename on one file system or a copy that arrives under a temporary name and
// is renamed into place. The journal (Sarvo/restore.journal, written atomically) is rewritten
// and synced before each step, and each rename syncs the folders it touches. Steps run in order
// and are undone in reverse order, so whether the step the journal names happened can always be
// told from the disk: its source or its target is there. After the last step the run commits:
// what it replaced goes to Sarvo/Trash (garbage from then on), its work folder goes, and the
// journal is removed. Recovery reads a journal left by a killed run and undoes it, or finishes
// it when it had committed; every category folder ends wholly old or wholly new.
#include <string>
#include <string_view>
#include <vector>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

struct JournalStep {
    enum class Kind { Rename, Copy };
    Kind kind = Kind::Rename;
    std::string from, to;
    std::string temp;  // Copy: the name the copy is made under, on the file system of `to`
};

struct JournalState {
    enum class Phase { Staging, Forward, Committed };
    std::string what;                  // "restore Interface": for causes
    Phase phase = Phase::Staging;
    size_t index = 0;                  // Forward: the step about to run (or just run)
    std::vector<std::string> made;     // folders made for the run, outermost first
    std::string stage;                 // the run's work folder, removed at its end either way
    std::vector<JournalStep> steps;
    std::vector<std::string> discard;  // what goes once the run has committed
};

class Transaction {
public:
    Transaction(const SarvoPaths& sarvo, std::string what, const RestoreOptions& options);

    // Records the folders about to be made and the work folder before any of them exists.
    RestoreResult Begin(std::vector<std::string> made, std::string stage);
    // Plans a rename on one file system.
    void Rename(const std::string& from, const std::string& to);
    // Plans a move of a folder to another name on its file system.
    void Move(const std::string& from, const std::string& to, const std::string& copyTemp, const std::string& aside);
    // After the commit, this is deleted.
    void Discard(const std::string& path);
    // Runs the planned steps. When one fails, the done ones are undone in reverse order, the work
    // folder and the made folders are removed, and `failure` is returned with the step's cause;
    // Unfinished when even that fails (the journal stays for the next recovery).
    RestoreResult Commit(RestoreCode failure);
    // Before Commit: removes the work folder and the made folders and returns `why`.
    RestoreResult Abort(RestoreResult why);
    // The step hook, for the caller's own steps (an unpack): false means "fail here".
    bool Point(std::string_view where) const;

private:
    bool Write(std::string& cause);

    const SarvoPaths& sarvo_;
    RestoreOptions options_;
    JournalState state_;
};

// Finishes or undoes the run the journal describes, if there is one. Done when there was none
// or it has been resolved; Unfinished when it cannot be read or resolved.
RestoreResult ResolveJournal(const SarvoPaths& sarvo, const RestoreOptions& options);

// Deletes what a run no longer needs. True when nothing is left under the name.
bool Dispose(const SarvoPaths& sarvo, const std::string& path);

}  // namespace parlo
