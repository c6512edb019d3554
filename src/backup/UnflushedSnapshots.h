#pragma once
// A first restore renames its snapshots into Sarvo/Original before their data has reached the
// disk: the write-back is left to the clean-up after the message. Until a write-back has covered
// them, Sarvo/snapshots.unflushed names them, with the boot they were taken in and the folder
// each was copied from. When a start finds the record from another boot (a power cut in that
// window), it replaces each such snapshot with a fresh copy of that folder, which the restore
// moved whole and untouched to Sarvo/Recent (or left in place), so a snapshot cut short never
// stands for the player's original settings.
#include <cstdint>
#include <string>
#include <vector>

#include "backup/RestoreResult.h"
#include "backup/WorkPaths.h"

namespace parlo {

struct SnapshotSource {
    std::string shortName;  // the category
    uint64_t device = 0, inode = 0;  // the folder the snapshot was copied from
};

// Writes the record (synced) before the run that renames these snapshots commits. False when it
// cannot be written or the boot cannot be told; the run goes on without it.
bool RecordUnflushedSnapshots(const SarvoPaths& sarvo, const std::vector<SnapshotSource>& sources);

// The clean-up's part: taken before its write-back, Forget after it removes the record when it is
// still the one seen before (a later run's record waits for a later write-back).
class UnflushedRecordWatch {
public:
    explicit UnflushedRecordWatch(const SarvoPaths& sarvo);
    bool present() const { return present_; }
    void Forget() const;

private:
    const SarvoPaths& sarvo_;
    bool present_ = false;
    uint64_t device_ = 0, inode_ = 0;
    int64_t mtime_ = 0;
    long mtimeNsec_ = 0;
};

// The start's part, with the game folder's lock held and the journal resolved: after a restart,
// re-copies each recorded snapshot from its source (when that is still the same folder), each in
// a journaled run; then the record goes. In the boot that wrote it, the record is left for the
// clean-up.
RestoreResult RepairSnapshotsAfterRestart(const SarvoPaths& sarvo, const RestoreOptions& options);

// The id of the running boot, or "" when it cannot be read.
std::string BootId();

}  // namespace parlo
