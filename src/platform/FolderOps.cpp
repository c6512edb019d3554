#include "platform/FolderOps.h"

#include "platform/WorkFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t cut = p.rfind('/');
    const std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return false;
    // The folder that holds the name is opened once; below it nothing is followed.
    const int parent = open(ParentFolder(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT;
    const bool ok = RemoveTreeAt(parent, name);
    close(parent);
    return ok;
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
