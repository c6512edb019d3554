/*
 * Walks a relative path one component at a time, holding a descriptor of the folder reached so
 * far, so each step starts from a folder already checked. MakeFolders and File walk from the root
 * through OpenFolder; FolderMaker and ParentCache keep descriptors open between calls to save that
 * walk. A File is created private, filled by Write, and gets its final time and permissions in
 * Finish, which closes it.
 */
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
    // A copy, because the loop closes each folder once its child is open and rootFd_ must outlive
    // the walk.
    int fd = dup(rootFd_);
    if (relative.empty()) return fd;  // the root itself
    size_t start = 0;
    while (fd >= 0) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string comp = relative.substr(start, end - start);
        // An existing name passes as EEXIST; the openat below then rejects a link or a file. "a/"
        // is refused for its empty last component.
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

ConfinedFolder::FolderMaker::~FolderMaker() {
    for (int fd : fds_) close(fd);
}

bool ConfinedFolder::FolderMaker::Make(const std::string& relative) {
    if (folder_.rootFd_ < 0) return false;
    std::vector<std::string> names;
    for (size_t start = 0;;) {
        const size_t end = relative.find('/', start);
        names.push_back(relative.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // After "a/b/c", a call for "a/b/d" keeps 2 names, closes the descriptor of "c" and makes only
    // "d" below "b".
    size_t keep = 0;
    while (keep < names_.size() && keep < names.size() && names_[keep] == names[keep]) ++keep;
    while (names_.size() > keep) {
        close(fds_.back());
        fds_.pop_back();
        names_.pop_back();
    }
    for (size_t i = keep; i < names.size(); ++i) {
        const std::string& comp = names[i];
        const int parent = fds_.empty() ? folder_.rootFd_ : fds_.back();
        if (!IsChildName(comp) || (mkdirat(parent, comp.c_str(), 0755) != 0 && errno != EEXIST)) return false;
        const int fd = openat(parent, comp.c_str(), kDirFlags);
        if (fd < 0) return false;
        // Both vectors grow only once the folder is open, so after a failure they still match and
        // the next call can start from them.
        fds_.push_back(fd);
        names_.push_back(comp);
    }
    return true;
}

ConfinedFolder::ParentCache::~ParentCache() {
    if (fd_ >= 0) close(fd_);
}

ConfinedFolder::File::File(const ConfinedFolder& folder, const std::string& relative, ParentCache* cache) {
    if (folder.rootFd_ < 0) return;
    size_t cut = relative.rfind('/');
    std::string parent = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    if (!IsChildName(name) || cut == 0) return;  // "/name": an empty first component
    int dir;
    // The fd_ test matters for a fresh cache, whose empty path equals the parent of a top-level
    // file. Only the relative path is compared, so a cache must stay with one ConfinedFolder.
    if (cache && cache->fd_ >= 0 && cache->path_ == parent) {
        dir = cache->fd_;
    } else {
        dir = folder.OpenFolder(parent, false);
        if (dir < 0) return;
        if (cache) {
            if (cache->fd_ >= 0) close(cache->fd_);
            cache->fd_ = dir;
            cache->path_ = parent;
        }
    }
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // O_EXCL guarantees a new file, and 0600 holds until Finish.
    fd_ = openat(dir, name.c_str(), kCreate, 0600);
    if (fd_ < 0 && errno == EEXIST) {
        // A read-only namesake (a duplicate entry) is replaced, not written through.
        unlinkat(dir, name.c_str(), 0);
        // unlinkat without AT_REMOVEDIR does not remove a folder, so a folder of that name makes
        // this fail too and leaves ok() false.
        fd_ = openat(dir, name.c_str(), kCreate, 0600);
    }
    if (!cache) close(dir);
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
    // Comes after the last Write, which would otherwise move the modification time again.
    bool ok = futimens(fd_, times) == 0;
    // The mask drops the setuid, setgid and sticky bits: 04755 becomes 0755.
    ok = fchmod(fd_, static_cast<mode_t>(mode & 0777)) == 0 && ok;
    // The write-back starts now, on the thread that wrote the file; the restore waits for all of
    // it in one pass before its folders change places.
    if (sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && (errno == EIO || errno == ENOSPC)) ok = false;
    ok = close(fd_) == 0 && ok;
    // Keeps the destructor from closing the number again, which by then may belong to another
    // file.
    fd_ = -1;
    return ok;
}

}  // namespace parlo
