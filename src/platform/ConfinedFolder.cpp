#include "platform/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace parlo {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A component that could name anything but a child: the system calls see a NUL as the end of
// the name, so "..\0x" would climb like "..".
bool IsChildName(const std::string& comp) {
    return !comp.empty() && comp != "." && comp != ".." && comp.find('\0') == std::string::npos;
}

}  // namespace

ConfinedFolder::ConfinedFolder(const std::string& root) { rootFd_ = open(root.c_str(), kDirFlags); }

ConfinedFolder::~ConfinedFolder() {
    if (rootFd_ >= 0) close(rootFd_);
}

int ConfinedFolder::OpenFolder(const std::string& relative, bool create) const {
    int fd = dup(rootFd_);
    if (relative.empty()) return fd;  // the root itself
    size_t start = 0;
    while (fd >= 0) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string comp = relative.substr(start, end - start);
        if (!IsChildName(comp) || (create && mkdirat(fd, comp.c_str(), 0755) != 0 && errno != EEXIST)) {
            close(fd);
            return -1;
        }
        int next = openat(fd, comp.c_str(), kDirFlags);
        close(fd);
        fd = next;
        if (end == relative.size()) break;
        start = end + 1;
    }
    return fd;
}

bool ConfinedFolder::MakeFolders(const std::string& relative) const {
    if (rootFd_ < 0) return false;
    int fd = OpenFolder(relative, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

ConfinedFolder::File::File(const ConfinedFolder& folder, const std::string& relative) {
    if (folder.rootFd_ < 0) return;
    size_t cut = relative.rfind('/');
    std::string parent = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    if (!IsChildName(name) || cut == 0) return;  // "/name": an empty first component
    int dir = folder.OpenFolder(parent, false);
    if (dir < 0) return;
    // A read-only namesake (a duplicate entry) is replaced, not written through.
    unlinkat(dir, name.c_str(), 0);
    fd_ = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
}

ConfinedFolder::File::~File() {
    if (fd_ >= 0) close(fd_);
}

bool ConfinedFolder::File::Write(const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = write(fd_, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool ConfinedFolder::File::Finish(int64_t mtime, unsigned mode) {
    if (fd_ < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    bool ok = futimens(fd_, times) == 0;
    ok = fchmod(fd_, static_cast<mode_t>(mode & 0777)) == 0 && ok;
    // The data reaches the disk here, on the writing thread and for this file alone, so that
    // the sync before the new folder takes its place has only the metadata left and flushes
    // nothing that other programs wrote (SyncWrittenTree). A failed writeback is a failed file.
    if (sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
        (errno == EIO || errno == ENOSPC))
        ok = false;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

}  // namespace parlo
