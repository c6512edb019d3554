#pragma once
// Which entry names a restore accepts and the path each one writes (the stored form of names,
// times and attributes is in ZipNames.h).
#include <string>
#include <vector>

#include "backup/BackupCategory.h"

namespace parlo {

struct ArchiveEntry;

// Whether a stored name is UTF-8: the flag says so, or Info-ZIP's zip on Unix (`versionMadeBy`
// 3 in the high byte) stored the locale's UTF-8 name without it; any other name is CP949.
bool StoredNameIsUtf8(const std::string& stored, unsigned flag, unsigned versionMadeBy);

enum class NameKind {
    File,
    Folder,
    Parent,   // a folder on the way to the category folder: accepted, nothing to make
    Refused,  // absolute, "..", ".", empty parts, backslashes, control bytes, a drive, or outside
};

// Checks a decoded name: relative, clean and inside the category folder (compared without case).
// For a File or Folder, `path` is where it goes, starting with the category folder as the table
// spells it.
NameKind CheckEntryName(const std::string& name, const BackupCategory& category, std::string& path);

// The path of a file that is also a folder (a folder entry, or above another entry), or null.
const std::string* FileAlsoFolder(const std::vector<ArchiveEntry>& entries);

}  // namespace parlo
