#pragma once
// The journal that makes a change of the category folders survive a kill or a power cut.
//
// A run is a transaction: the folders it makes and its work folders (recorded before they exist),
// then steps, each a rename on one file system or a copy (across file systems) that arrives under
// a temporary name and is renamed into place. The journal (Sarvo/restore.journal, written
// atomically) is rewritten and synced before each step is done and before each is undone, and
// each rename syncs the folders it touches. Steps are done in order and undone in reverse order,
// so whether the step the journal names has happened can always be told from the disk: the steps
// before it are done and the ones after it are not. After the last step the run commits: what it
// replaced is disposed of, its work folders go, and the journal is removed. Recovery reads a
// journal left by a killed run and undoes the run, or finishes it when it had committed; every
// category folder ends wholly old or wholly new.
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
    enum class Phase { Staging, Forward, RollBack, Committed };
    std::string what;  // "restore Interface": for causes
    Phase phase = Phase::Staging;
    size_t index = 0;                 // Forward: the step about to run (or just run);
                                      // RollBack: the step about to be undone (or just undone)
    std::vector<std::string> made;    // folders made for the run, outermost first
    std::vector<std::string> stages;  // the run's work folders, removed at its end either way
    std::vector<JournalStep> steps;
    std::vector<std::string> discard;  // what goes once the run has committed
};

class Transaction {
public:
    Transaction(const SarvoPaths& sarvo, std::string what, const RestoreOptions& options);

    // Records the folders about to be made and the work folder before any of them exists.
    RestoreResult Begin(std::vector<std::string> made, std::string stage);
    // The same with several work folders (empty names are left out).
    RestoreResult Begin(std::vector<std::string> made, std::vector<std::string> stages);
    // Plans a rename on one file system.
    void Rename(const std::string& from, const std::string& to);
    // Plans a move: a rename on one file system; across file systems a copy of `from` arriving
    // at `to` (made as `copyTemp`) and a rename of `from` to `aside`, which stays whole until the
    // commit, so that undoing the move never depends on a half-deleted source.
    void Move(const std::string& from, const std::string& to, const std::string& copyTemp, const std::string& aside);
    // After the commit, this is deleted.
    void Discard(const std::string& path);
    // Runs the planned steps. When one fails, the done ones are undone in reverse order, the work
    // folders and the made folders are removed, and `failure` (CopyFailed for a copy) is returned
    // with the step's cause; Unfinished when even that fails (the journal stays for the next
    // recovery). Done with a cause when what the run replaced could not all be removed.
    RestoreResult Commit(RestoreCode failure);
    // Before Commit: removes the work folders and the made folders and returns `why`.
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
