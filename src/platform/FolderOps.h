#pragma once
// Folder delete, move and copy: the stand-ins of the shell's file operations.
// None asks a question or shows an error; the results are for callers that want them.
#include <string>

namespace parlo {

// True when anything stands under the name, a dangling symbolic link included.
bool EntryExists(const std::string& path);

// Removes the folder (or file or link) and everything in it, read-only entries included.
// Symbolic links are removed, never followed. True when nothing is left under the name.
bool DeleteFolderTree(const std::string& path);

// Renames `from` to `to`, falling back to copy and remove across file systems. A missing
// source does nothing and returns false. The destination must not exist.
bool MoveFolder(const std::string& from, const std::string& to);

// Copies the folder recursively to `to` (which must not exist), keeping times and permissions;
// symbolic links inside are copied as links. The copy is made under a temporary name next to
// `to` and renamed at the end, so a failed copy leaves no partial folder. A missing source
// does nothing and returns false.
bool CopyFolder(const std::string& from, const std::string& to);

}  // namespace parlo
