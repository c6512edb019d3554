#include "platform/FolderOps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace parlo {

bool EntryExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    if (!EntryExists(path)) return true;
    fs::remove_all(path, ec);
    if (!ec) return true;
    // Folders without write permission keep their entries: open them up and try again.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (it->is_directory(e2) && !it->is_symlink(e2))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, e2);
        }
    }
    fs::remove_all(path, ec);
    return !EntryExists(path);
}

std::string ParentFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t cut = p.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : p.substr(0, cut);
}

bool SyncFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool SyncFileSystem(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = syncfs(fd) == 0;
    close(fd);
    return ok;
}

bool SyncWrittenTree(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs fsInfo {};
    bool ok;
    if (fstatfs(fd, &fsInfo) == 0 && fsInfo.f_type == EXT4_SUPER_MAGIC) {
        // ext4 commits its journal in order, each commit carrying every earlier metadata change:
        // setting the folder's times (to what they are) puts it in the running transaction, and
        // its fsync commits that.
        struct stat st {};
        ok = fstat(fd, &st) == 0;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ok && futimens(fd, times) == 0 && fsync(fd) == 0;
    } else {
        ok = syncfs(fd) == 0;
    }
    close(fd);
    return ok;
}

Result<FolderCode> RenameEntry(const std::string& from, const std::string& to) {
    int rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL && !EntryExists(to)) rc = rename(from.c_str(), to.c_str());  // no flag support
    if (rc != 0) {
        int err = errno;
        std::string why = "cannot rename " + from + " to " + to + ": " + std::strerror(err);
        return {err == EXDEV ? FolderCode::OtherFileSystem : FolderCode::Failed, why};
    }
    const std::string a = ParentFolder(from), b = ParentFolder(to);
    bool synced = SyncFolder(a);
    if (b != a) synced = SyncFolder(b) && synced;
    // The rename happened either way; a failed sync only makes it less durable.
    if (!synced) return {FolderCode::Done, "renamed " + from + " to " + to + " but cannot sync its folders"};
    return FolderCode::Done;
}

}  // namespace parlo
