/*
 * Opens, checks, creates and deletes folders and files relative to open directory descriptors, so
 * that a check and the action after it concern the same object. Ownership and type are judged by
 * one helper, and a marker file inside a folder tells the program's own folders from the user's.
 * Creation goes through a check, a marked temporary folder and a rename; deletion walks down the
 * tree with one descriptor per level. Failures come back either as a WorkFolderCode with a cause
 * or as false, null or -1. A mutex-guarded table, separate from all this, turns descriptor paths
 * back into readable ones for messages.
 */
#include "platform/WorkFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace parlo {

namespace {

std::string Why(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Filled by a stat that does not follow links, `st` shows a link as a link; filled by fstat on an
// opened folder, it describes the folder itself. The type is tested before the owner, so a foreign
// file reads as NotFolder, not NotOwned.
Result<WorkFolderCode> Judge(const struct stat& st, const std::string& name) {
    if (S_ISLNK(st.st_mode)) return {WorkFolderCode::Link, name + "\tis a link, not a folder of Parlo's"};
    if (!S_ISDIR(st.st_mode)) return {WorkFolderCode::NotFolder, name + "\tis not a folder"};
    if (st.st_uid != geteuid()) return {WorkFolderCode::NotOwned, name + "\tbelongs to another account"};
    return WorkFolderCode::Done;
}

bool HasMarker(int fd) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW a link to some regular file of the user's would pass for the
    // marker.
    return fstatat(fd, kFolderMarker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

bool WriteMarker(int fd) {
    const int m = openat(fd, kFolderMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes an existing entry fail with EEXIST. That still counts as success when the entry
    // is a valid marker, so marking twice does no harm.
    if (m < 0) return errno == EEXIST && HasMarker(fd);
    close(m);
    return true;
}

// Returns the full list before the caller deletes anything, so removals cannot disturb a running
// readdir. An unreadable folder also gives an empty list, so emptiness has to be confirmed by a
// removal that fails on a folder with contents.
std::vector<std::string> NamesIn(int fd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and `fd` stays usable.
    // Both share one read position: pass a folder that was just opened, or the listing starts
    // where the last one ended.
    const int copy = dup(fd);
    if (copy < 0) return names;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return names;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

std::mutex g_namesMutex;
// Guarded by g_namesMutex. Entries are overwritten but not removed.
std::vector<std::pair<std::string, std::string>> g_names;  // handle path -> real path

}  // namespace

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

// The path holds only while this handle is open; afterwards the number may belong to another file.
std::string FolderHandle::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::shared_ptr<FolderHandle> OpenFolderPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_shared<FolderHandle>(fd);
}

bool MakeFolderAt(int parentFd, const std::string& name) {
    // EEXIST also covers a file or a link under the name, so true does not mean a usable folder;
    // OpenOwnFolder settles that.
    return mkdirat(parentFd, name.c_str(), 0777) == 0 || errno == EEXIST;
}

Result<WorkFolderCode> OpenOwnFolder(int parentFd, const std::string& name, bool followLink,
                                     std::shared_ptr<FolderHandle>& out) {
    out.reset();
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return {WorkFolderCode::Missing, Why("cannot open " + name, err)};
        struct stat st {};
        // A link or a file in the folder's place makes the open fail with one of these two errors.
        // The entry is looked at again only to give the precise reason.
        if ((err == ELOOP || err == ENOTDIR) && fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            Result<WorkFolderCode> j = Judge(st, name);
            if (!j.Is(WorkFolderCode::Done)) return j;
            if (followLink) return {WorkFolderCode::NotFolder, name + "\tis a link that does not lead to a folder"};
        }
        return {WorkFolderCode::Failed, Why("cannot open " + name, err)};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return {WorkFolderCode::Failed, Why("cannot examine " + name, err)};
    }
    // The opened folder is judged, not its name, so nothing can be swapped in between. For a
    // followed link this checks the owner of the target.
    Result<WorkFolderCode> j = Judge(st, name);
    if (!j.Is(WorkFolderCode::Done)) {
        close(fd);
        return j;
    }
    out = std::make_shared<FolderHandle>(fd);
    return WorkFolderCode::Done;
}

Result<WorkFolderCode> CheckWorkFolder(int parentFd, const std::string& name, bool marked) {
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return WorkFolderCode::Missing;
        return {WorkFolderCode::Failed, Why("cannot examine " + name, errno)};
    }
    Result<WorkFolderCode> j = Judge(st, name);
    if (!j.Is(WorkFolderCode::Done) || !marked) return j;
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {WorkFolderCode::Failed, Why("cannot open " + name, errno)};
    // The marker is looked up through the descriptor, which O_NOFOLLOW keeps from being a link put
    // there since the check above. The removal below needs no emptiness test of its own, because
    // AT_REMOVEDIR fails on a folder with contents.
    const bool mine = HasMarker(fd);
    close(fd);
    if (mine) return WorkFolderCode::Done;
    // An empty folder holds nothing to lose: it goes, and Parlo makes its own when it needs one.
    if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) return WorkFolderCode::Missing;
    return {WorkFolderCode::NotOurs, name + "\twas not made by Parlo and is not empty"};
}

Result<WorkFolderCode> MakeMarkedFolder(int parentFd, const std::string& name) {
    Result<WorkFolderCode> r = CheckWorkFolder(parentFd, name, true);
    if (!r.Is(WorkFolderCode::Missing)) return r;
    static std::atomic<unsigned> counter{0};
    // Process id and counter keep parallel runs and threads apart: the first call in process 4121
    // uses ".parlo-making-4121-0".
    const std::string temp = ".parlo-making-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (mkdirat(parentFd, temp.c_str(), 0700) != 0)
        return {WorkFolderCode::Failed, Why("cannot create " + temp, errno)};
    const int fd = openat(parentFd, temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The marker's entry is flushed before the rename, so that a crash should not leave the final
    // name without its marker.
    bool ok = fd >= 0 && WriteMarker(fd) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    int err = errno;
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the name was taken since the check;
    // a plain rename could replace an empty folder there.
    if (ok && renameat2(parentFd, temp.c_str(), parentFd, name.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        RemoveTreeAt(parentFd, temp);
        if (err == EEXIST) return CheckWorkFolder(parentFd, name, true);  // made meanwhile by another run
        return {WorkFolderCode::Failed, Why("cannot create " + name, err)};
    }
    // The rename is an entry in the parent, so the parent is what has to be flushed.
    fsync(parentFd);
    return WorkFolderCode::Done;
}

bool MarkFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = WriteMarker(fd);
    close(fd);
    return ok;
}

bool IsMarkedFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() && HasMarker(fd);
    close(fd);
    return ok;
}

bool RemoveMarkedFolderIfEmpty(int parentFd, const std::string& name) {
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const std::vector<std::string> names = NamesIn(fd);
    bool ok = false;
    // The marker has to go first, since a folder can be removed only when empty.
    if (names.size() == 1 && names[0] == kFolderMarker && HasMarker(fd)) {
        unlinkat(fd, kFolderMarker, 0);
        ok = unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
        // Something arrived meanwhile: the folder stays, and stays marked.
        if (!ok) WriteMarker(fd);
    } else {
        ok = names.empty() && unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
    }
    close(fd);
    return ok;
}

// Depth first: the entries go through recursion on this folder's descriptor, then the folder
// itself. A name that vanishes on the way counts as removed.
bool RemoveTreeAt(int parentFd, const std::string& name, std::string* cause) {
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        if (cause) *cause = Why("cannot examine " + name, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
        if (cause) *cause = Why("cannot remove " + name, errno);
        return false;
    }
    int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A folder without read or search permission: opened by its handle alone, then opened up.
        const int path = openat(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (path >= 0) {
            // fchmod does not work on an O_PATH descriptor, so the mode is changed through its
            // /proc path. Mode 0000 becomes 0700, and the normal open is tried again.
            chmod(("/proc/self/fd/" + std::to_string(path)).c_str(), (st.st_mode & 07777) | S_IRWXU);
            close(path);
            fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (cause) *cause = Why("cannot open " + name, errno);
        return false;
    }
    // Deleting entries needs write and search permission on the folder that holds them: 0555
    // becomes 0755 here.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    bool ok = true;
    // The call stands before `&& ok` so that one failure does not stop the remaining entries from
    // being removed.
    for (const std::string& entry : NamesIn(fd)) ok = RemoveTreeAt(fd, entry, cause) && ok;
    close(fd);
    if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return ok;
    // When an entry failed, its cause is kept, as it explains why this folder is not empty.
    if (ok && cause) *cause = Why("cannot remove " + name, errno);
    return false;
}

int CreateFreshFile(const std::string& path, unsigned mode) {
    // The folder that holds the file must itself be a folder of the user's, not a link to one.
    const size_t cut = path.rfind('/');
    // "Sarvo/Temp/a.part" splits into folder "Sarvo/Temp" and name "a.part", then into above
    // "Sarvo" and last "Temp". Links are followed on the way to `above`, but not at `last`.
    const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t up = folder.rfind('/');
    const std::string above = up == std::string::npos ? "." : up == 0 ? "/" : folder.substr(0, up);
    const std::string last = up == std::string::npos ? folder : folder.substr(up + 1);
    if (name.empty() || last.empty()) {
        errno = EINVAL;
        return -1;
    }
    const int aboveFd = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (aboveFd < 0) return -1;
    std::shared_ptr<FolderHandle> dir;
    Result<WorkFolderCode> r = OpenOwnFolder(aboveFd, last, false, dir);
    close(aboveFd);
    if (!r.Is(WorkFolderCode::Done)) {
        // Callers get only errno, so the code is translated: Link and NotOwned end as EPERM, and
        // Failed keeps the system's errno, or EIO if that is zero.
        errno = r.Is(WorkFolderCode::Missing)     ? ENOENT
                : r.Is(WorkFolderCode::NotFolder) ? ENOTDIR
                : r.Is(WorkFolderCode::Failed)    ? (errno ? errno : EIO)
                                                  : EPERM;
        return -1;
    }
    // unlinkat never follows a link: a planted link or FIFO goes, its target stays untouched.
    if (unlinkat(dir->fd(), name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return -1;
    return openat(dir->fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the type
    // check then refuses.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    // Reads must block as usual on a regular file; only the open had to be kept from waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void NameHandlePath(const std::string& handlePath, const std::string& realPath) {
    std::lock_guard l(g_namesMutex);
    for (auto& n : g_names)
        if (n.first == handlePath) {
            // Descriptor numbers are reused, so a later folder with the same handle path takes
            // over the entry.
            n.second = realPath;
            return;
        }
    g_names.emplace_back(handlePath, realPath);
}

std::string ShownPath(const std::string& text) {
    std::lock_guard l(g_namesMutex);
    std::string out = text;
    for (const auto& [handle, real] : g_names) {
        size_t at = 0;
        while ((at = out.find(handle, at)) != std::string::npos) {
            const size_t end = at + handle.size();
            if (end < out.size() && out[end] >= '0' && out[end] <= '9') {  // fd 1 is not fd 12
                at = end;
                continue;
            }
            out.replace(at, handle.size(), real);
            // The search goes on behind the inserted text, so a real path that contains the handle
            // path is not replaced again without end.
            at += real.size();
        }
    }
    return out;
}

}  // namespace parlo
