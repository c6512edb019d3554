#pragma once
// Folders Parlo keeps for its own work, reached through open folder handles. A work folder that
// is a link, not a folder or not the user's is never entered; a folder Parlo empties carries a
// marker made when Parlo made it, so a folder of the same name that the player made is never
// taken for Parlo's. Paths below a handle are spelled "/proc/self/fd/N/...": every call on them
// starts from the opened folder, so a name swapped for a link later cannot redirect it.
#include <memory>
#include <string>

#include "base/Result.h"

namespace parlo {

enum class WorkFolderCode {
    Done = 0,
    Missing = -1,    // nothing under the name
    Link = -2,       // a symbolic link where a folder of Parlo's belongs
    NotFolder = -3,  // a file, FIFO or device where a folder belongs
    NotOwned = -4,   // the folder belongs to another account
    NotOurs = -5,    // a folder of that name without Parlo's marker, and not empty
    Failed = -6,     // the system refused (the cause says why)
};

// The name of the marker inside a folder Parlo made.
inline constexpr const char* kFolderMarker = ".parlo-folder";

// An open folder; closed when the last copy goes.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }
    // "/proc/self/fd/N": a path that resolves to this folder whatever its name is now.
    std::string Path() const;

private:
    int fd_;
};

// Opens the folder at `path` (links on the way followed); nothing when it cannot (errno set).
std::shared_ptr<FolderHandle> OpenFolderPath(const std::string& path);
// Makes the folder `name` below `parentFd` (mode 0777 less the umask); true when it is there now
// as a name (errno set otherwise).
bool MakeFolderAt(int parentFd, const std::string& name);

// Opens `name` below `parentFd` as a folder of the user's. With `followLink` a link under the
// name is followed (the player's own choice, as for Sarvo); otherwise it is refused.
Result<WorkFolderCode> OpenOwnFolder(int parentFd, const std::string& name, bool followLink,
                                     std::shared_ptr<FolderHandle>& out);

// Checks what stands under `name` below `parentFd` without entering it: Done for a folder of the
// user's (with `marked`, one that also carries the marker), Missing when nothing is there. An
// unmarked empty folder where a marked one belongs is removed (nothing is lost) and reads as Missing.
Result<WorkFolderCode> CheckWorkFolder(int parentFd, const std::string& name, bool marked);

// Makes `name` below `parentFd` as a marked folder of mode 0700 (made under a temporary name and
// renamed, so the name never stands unmarked); Done too when a marked folder is there already.
Result<WorkFolderCode> MakeMarkedFolder(int parentFd, const std::string& name);

// Puts the marker into a folder just made at `path`.
bool MarkFolder(const std::string& path);
// Whether the folder at `path` (no link followed at its last name) is a marked folder of the user's.
bool IsMarkedFolder(const std::string& path);

// Removes a marked folder when it holds nothing but its marker. False when it is not empty.
bool RemoveMarkedFolderIfEmpty(int parentFd, const std::string& name);

// Removes `name` below `parentFd` and everything in it through handles, never following a link
// at any level (a link is removed as a link). Folders without write permission are opened up
// first. True when nothing is left under the name.
bool RemoveTreeAt(int parentFd, const std::string& name, std::string* cause = nullptr);

// Creates a regular file for writing: a stale entry under the name (file, link, FIFO) is removed
// first, then the file is made with O_EXCL|O_NOFOLLOW, so nothing planted there is ever written
// through. Returns the descriptor or -1 with errno set.
int CreateFreshFile(const std::string& path, unsigned mode = 0644);

// Opens an existing regular file for reading without following a link at its name and without
// blocking on a FIFO; anything but a regular file is refused (-1, errno EINVAL for a non-file).
int OpenRegularFile(const std::string& path);

// Paths under handles read as the folders' real names in messages and causes.
void NameHandlePath(const std::string& handlePath, const std::string& realPath);
std::string ShownPath(const std::string& text);

}  // namespace parlo
