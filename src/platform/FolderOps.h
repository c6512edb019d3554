#pragma once
// Folder delete and rename: the stand-ins of the shell's file operations. Copies are in
// TreeCopy.h. None asks a question or shows an error; the results are for callers that want them.
#include <string>

#include "base/Result.h"

namespace parlo {

// True when anything stands under the name, a dangling symbolic link included.
bool EntryExists(const std::string& path);

// Removes the folder (or file or link) and everything in it, read-only entries included.
// Symbolic links are removed, never followed. True when nothing is left under the name.
bool DeleteFolderTree(const std::string& path);

enum class FolderCode { Done = 0, Failed = -1, OtherFileSystem = -2 };

// Renames `from` to `to` on one file system, never replacing anything at `to`, then syncs the
// folders that hold both names, so that the rename survives a power cut. OtherFileSystem when the
// two names lie on different file systems (nothing changed). Done whenever the rename happened.
Result<FolderCode> RenameEntry(const std::string& from, const std::string& to);

// Syncs a folder's own entries (names created, renamed or removed in it) to disk.
bool SyncFolder(const std::string& path);

// Syncs everything written to the file system that holds `path`.
bool SyncFileSystem(const std::string& path);

// Makes the names and metadata of a tree just written below `path` durable (its files' data as
// well where that has been written back already, or elsewhere than on ext4). On ext4 that is one
// journal commit, without the unrelated data a syncfs would flush as well; elsewhere a syncfs.
bool SyncWrittenTree(const std::string& path);

// The folder that holds `path` ("/" for a top-level name, "." for a bare name).
std::string ParentFolder(const std::string& path);

}  // namespace parlo
