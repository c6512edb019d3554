/*
 * Turns what the stat family tells about a path, a name in an open folder or an open descriptor
 * into one FileIdentity, so that results from different routes can be compared.
 */
#include "platform/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace parlo {

namespace {

FileIdentity From(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    // 2 s and 5 ns become 2000000005; signed, so times before 1970 stay negative.
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.kind = S_ISREG(st.st_mode)   ? FileIdentity::Kind::Regular
              : S_ISDIR(st.st_mode) ? FileIdentity::Kind::Folder
              : S_ISLNK(st.st_mode) ? FileIdentity::Kind::Link
                                    : FileIdentity::Kind::Other;
    return id;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLink) {
    struct stat st {};
    if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return From(st);
}

std::optional<FileIdentity> IdentityAt(int dirFd, const std::string& name, bool followLink) {
    struct stat st {};
    // Flag 0 follows a link; AT_SYMLINK_NOFOLLOW describes the link itself, as lstat does above.
    if (fstatat(dirFd, name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return From(st);
}

std::optional<FileIdentity> IdentityOfHandle(int fd) {
    struct stat st {};
    // Asks the open file itself, so renaming or replacing its name does not change the device and
    // inode.
    if (fstat(fd, &st) != 0) return std::nullopt;
    return From(st);
}

}  // namespace parlo
