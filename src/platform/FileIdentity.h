#pragma once
// Which file a name or a handle stands for, and what kind it is: the checks that tell a file
// swapped, linked or replaced underneath from the one looked at before.
#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

struct FileIdentity {
    enum class Kind { Regular, Folder, Link, Other };
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;  // modification time in nanoseconds
    Kind kind = Kind::Other;

    bool SameFileAs(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// Of the entry under `path`; a link is followed when `followLink`, else told as a Link.
// Nothing when there is no such entry (errno set).
std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLink);
// The same for `name` in the open folder `dirFd`.
std::optional<FileIdentity> IdentityAt(int dirFd, const std::string& name, bool followLink);
// Of an open file.
std::optional<FileIdentity> IdentityOfHandle(int fd);

}  // namespace parlo
