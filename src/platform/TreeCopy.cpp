#include "platform/TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/ConfinedFolder.h"
#include "platform/CoreCount.h"
#include "platform/FolderOps.h"
#include "platform/RunOnThreads.h"
#include "platform/WorkOrder.h"

namespace parlo {

namespace {

constexpr size_t kBuffer = 1u << 20;
// Below this much work one thread copies faster than several start.
constexpr size_t kParallelMinFiles = 64;
constexpr uint64_t kParallelMinBytes = 8u << 20;

std::string Why(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// The entries of one folder, examined without following links, sorted by name.
bool ReadFolder(const std::string& abs, const std::string& rel, std::vector<TreeEntry>& out, std::string& error) {
    DIR* d = opendir(abs.c_str());
    if (!d) {
        error = Why("cannot read", abs, errno);
        return false;
    }
    const int dfd = dirfd(d);
    bool ok = true;
    errno = 0;
    while (dirent* de = readdir(d)) {
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            errno = 0;
            continue;
        }
        struct stat st;
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {  // gone meanwhile
                errno = 0;
                continue;
            }
            error = Why("cannot examine", abs + "/" + name, errno);
            ok = false;
            break;
        }
        TreeEntry e;
        e.relative = rel.empty() ? std::string(name) : rel + "/" + name;
        e.mode = st.st_mode & 07777;
        e.mtimeSec = st.st_mtim.tv_sec;
        e.mtimeNsec = st.st_mtim.tv_nsec;
        if (S_ISDIR(st.st_mode)) {
            e.kind = TreeEntry::Kind::Folder;
        } else if (S_ISREG(st.st_mode)) {
            e.size = static_cast<uint64_t>(st.st_size);
        } else if (S_ISLNK(st.st_mode)) {
            e.kind = TreeEntry::Kind::Link;
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            ssize_t n = readlinkat(dfd, name, target.data(), target.size());
            if (n < 0) {
                error = Why("cannot read the link", abs + "/" + name, errno);
                ok = false;
                break;
            }
            target.resize(static_cast<size_t>(n));
            e.target = std::move(target);
        } else {
            errno = 0;
            continue;  // sockets, FIFOs, devices
        }
        out.push_back(std::move(e));
        errno = 0;
    }
    if (ok && errno != 0) {
        error = Why("cannot read", abs, errno);
        ok = false;
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.relative < b.relative; });
    return ok;
}

// Reads every folder of the tree, a level at a time, each level's folders spread over threads
// (a game's add-on tree has a thousand folders or more), then puts the entries in walk order:
// each folder's entries sorted by name, a folder followed by what it holds.
bool ListBelow(const std::string& root, TreeListing& listing, std::string& error) {
    struct Folder {
        std::string abs, rel;
        std::vector<TreeEntry> entries;
        std::vector<size_t> children;  // indexes of its subfolders, in entry order
        bool ok = true;
        std::string error;
    };
    std::vector<Folder> folders;
    folders.push_back({root, "", {}, {}, true, {}});
    std::vector<size_t> level{0};
    const unsigned cores = CoreCount();
    while (!level.empty()) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t k; (k = next.fetch_add(1)) < level.size();) {
                Folder& f = folders[level[k]];
                f.ok = ReadFolder(f.abs, f.rel, f.entries, f.error);
            }
        };
        try {
            RunOnThreads(static_cast<unsigned>(std::min<size_t>(cores, level.size() / 4)), work);
        } catch (const std::exception& e) {
            error = std::string("cannot read ") + root + ": " + e.what();
            return false;
        }
        // The next level is gathered apart, so that `folders` does not grow under the loop.
        std::vector<Folder> found;
        for (size_t i : level) {
            if (!folders[i].ok) {
                error = folders[i].error;
                return false;
            }
            for (const TreeEntry& e : folders[i].entries) {
                if (e.kind != TreeEntry::Kind::Folder) continue;
                folders[i].children.push_back(folders.size() + found.size());
                found.push_back({folders[i].abs + "/" + e.relative.substr(e.relative.rfind('/') + 1),
                                 e.relative,
                                 {},
                                 {},
                                 true,
                                 {}});
            }
        }
        std::vector<size_t> below;
        for (Folder& f : found) {
            below.push_back(folders.size());
            folders.push_back(std::move(f));
        }
        level.swap(below);
    }
    // Walk order: a stack of the folders entered, each with its next entry and next subfolder.
    struct Place {
        size_t folder, entry = 0, child = 0;
    };
    std::vector<Place> stack{{0}};
    while (!stack.empty()) {
        Place& at = stack.back();
        Folder& f = folders[at.folder];
        if (at.entry == f.entries.size()) {
            stack.pop_back();
            continue;
        }
        TreeEntry& e = f.entries[at.entry++];
        const bool folder = e.kind == TreeEntry::Kind::Folder;
        listing.bytes += e.size;
        listing.entries.push_back(std::move(e));
        if (folder) {
            const size_t child = f.children[at.child++];
            stack.push_back({child});  // `at` is not used after this
        }
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Shared by the threads of one copy: what the file systems turned out not to offer.
struct CopyMeans {
    std::atomic<bool> clone{true};
    std::atomic<bool> kernelCopy{true};
};

bool CopyData(int in, int out, CopyMeans& means, std::unique_ptr<unsigned char[]>& buffer) {
    if (means.clone.load(std::memory_order_relaxed)) {
        if (ioctl(out, FICLONE, in) == 0) return true;
        means.clone = false;  // not here (ext4, tmpfs, another file system): no further tries
    }
    if (means.kernelCopy.load(std::memory_order_relaxed)) {
        bool first = true;
        for (;;) {
            ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
            if (n > 0) {
                first = false;
                continue;
            }
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                means.kernelCopy = false;
                break;
            }
            return false;
        }
    }
    if (!buffer) buffer.reset(new unsigned char[kBuffer]);
    for (;;) {
        ssize_t n = read(in, buffer.get(), kBuffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(out, buffer.get(), static_cast<size_t>(n))) return false;
    }
}

// A worker's source and copy folders of its last file, kept open for the next file in them.
struct OpenFolders {
    std::string relative;
    int from = -1, to = -1;
    ~OpenFolders() { Close(); }
    void Close() {
        if (from >= 0) close(from);
        if (to >= 0) close(to);
        from = to = -1;
    }
    bool Open(const std::string& root, const std::string& copy, const std::string& parent, std::string& error) {
        if (from >= 0 && relative == parent) return true;
        Close();
        relative = parent;
        const std::string a = root + "/" + parent, b = copy + "/" + parent;
        from = open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (from < 0) {
            error = Why("cannot open", a, errno);
            return false;
        }
        to = open(b.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (to < 0) {
            error = Why("cannot open", b, errno);
            return false;
        }
        return true;
    }
};

bool CopyFile(const std::string& root, const std::string& copy, const TreeEntry& e, OpenFolders& folders,
              CopyMeans& means, std::unique_ptr<unsigned char[]>& buffer, std::string& error) {
    const size_t cut = e.relative.rfind('/');
    const std::string parent = cut == std::string::npos ? std::string() : e.relative.substr(0, cut);
    const char* name = e.relative.c_str() + (cut == std::string::npos ? 0 : cut + 1);
    if (!folders.Open(root, copy, parent, error)) return false;
    const std::string to = copy + "/" + e.relative;  // for the messages
    int in = openat(folders.from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = Why("cannot open", root + "/" + e.relative, errno);
        return false;
    }
    int out = openat(folders.to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = Why("cannot create", to, errno);
        close(in);
        return false;
    }
    bool ok = CopyData(in, out, means, buffer);
    if (!ok) error = Why("cannot copy", root + "/" + e.relative, errno);
    struct timespec times[2] = {{e.mtimeSec, e.mtimeNsec}, {e.mtimeSec, e.mtimeNsec}};
    if (ok && (fchmod(out, static_cast<mode_t>(e.mode)) != 0 || futimens(out, times) != 0)) {
        error = Why("cannot set the mode or time of", to, errno);
        ok = false;
    }
    // The write-back starts as the file is closed, on this thread; the wait for all of it is one
    // pass at the end (Now) or the caller's before its commit (Later).
    if (ok && sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && (errno == EIO || errno == ENOSPC)) {
        error = Why("cannot write", to, errno);
        ok = false;
    }
    if (close(out) != 0 && ok) {
        error = Why("cannot write", to, errno);
        ok = false;
    }
    close(in);
    return ok;
}

void SetFolderAttributes(const std::string& path, unsigned mode, int64_t sec, long nsec) {
    // The owner keeps the right to enter and change the copy, so that it can be removed again.
    chmod(path.c_str(), static_cast<mode_t>(mode | S_IRWXU));
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

uint64_t TreeListing::DiskBytes() const {
    uint64_t total = 4096;
    for (const TreeEntry& e : entries)
        total += (e.size + 4095) / 4096 * 4096 + (e.kind == TreeEntry::Kind::File ? 0 : 4096);
    return total;
}

Result<CopyCode> ListTree(const std::string& root, TreeListing& listing) {
    listing = {};
    struct stat st;
    if (stat(root.c_str(), &st) != 0) return {CopyCode::Failed, Why("cannot examine", root, errno)};
    if (!S_ISDIR(st.st_mode)) return {CopyCode::Failed, root + " is not a folder"};
    listing.mode = st.st_mode & 07777;
    listing.mtimeSec = st.st_mtim.tv_sec;
    listing.mtimeNsec = st.st_mtim.tv_nsec;
    std::string error;
    if (!ListBelow(root, listing, error)) {
        listing = {};
        return {CopyCode::Failed, error};
    }
    return CopyCode::Done;
}

Result<CopyCode> CopyListedTree(const std::string& root, const TreeListing& listing, const std::string& to,
                                unsigned threads, DataSync sync) {
    if (mkdir(to.c_str(), 0700) != 0) return {CopyCode::Failed, Why("cannot create", to, errno)};
    std::vector<size_t> files;
    // The folders come in walk order: each is made below its parent, kept open.
    ConfinedFolder target(to);
    ConfinedFolder::FolderMaker maker(target);
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const TreeEntry& e = listing.entries[i];
        const std::string dst = to + "/" + e.relative;
        if (e.kind == TreeEntry::Kind::Folder) {
            if (!maker.Make(e.relative)) return {CopyCode::Failed, Why("cannot create", dst, errno)};
        } else if (e.kind == TreeEntry::Kind::Link) {
            if (symlink(e.target.c_str(), dst.c_str()) != 0)
                return {CopyCode::Failed, Why("cannot create", dst, errno)};
            struct timespec times[2] = {{e.mtimeSec, e.mtimeNsec}, {e.mtimeSec, e.mtimeNsec}};
            utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else {
            files.push_back(i);
        }
    }
    unsigned n = threads > 0 ? threads : CoreCount();
    if (files.size() < kParallelMinFiles && listing.bytes < kParallelMinBytes) n = 1;
    if (n > files.size()) n = static_cast<unsigned>(std::max<size_t>(files.size(), 1));

    CopyMeans means;
    WorkOrder order(
        std::move(files), [&](size_t i) { return listing.entries[i].size; }, 1u << 20, 16);
    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorMutex;
    auto work = [&] {
        std::unique_ptr<unsigned char[]> buffer;
        std::string error;
        OpenFolders folders;
        WorkOrder::Taker taker(order);
        for (size_t i; !failed.load(std::memory_order_relaxed) && taker.Next(i);) {
            const TreeEntry& e = listing.entries[i];
            if (!CopyFile(root, to, e, folders, means, buffer, error)) {
                failed = true;
                std::lock_guard l(errorMutex);
                if (firstError.empty()) firstError = error;
            }
        }
    };
    try {
        RunOnThreads(n, work);
    } catch (const std::exception& e) {
        failed = true;
        if (firstError.empty()) firstError = std::string("cannot copy ") + root + ": " + e.what();
    }
    if (failed) return {CopyCode::Failed, firstError};

    // Folder times last, children before their parents, as writing into a folder changes its time.
    for (size_t i = listing.entries.size(); i-- > 0;) {
        const TreeEntry& e = listing.entries[i];
        if (e.kind == TreeEntry::Kind::Folder)
            SetFolderAttributes(to + "/" + e.relative, e.mode, e.mtimeSec, e.mtimeNsec);
    }
    SetFolderAttributes(to, listing.mode, listing.mtimeSec, listing.mtimeNsec);
    // Now: the data already in flight, then one commit for the names. Later: the caller waits
    // for them, with the rest of its run.
    if (sync == DataSync::Now) {
        std::vector<std::string> written;
        for (const TreeEntry& e : listing.entries)
            if (e.kind == TreeEntry::Kind::File) written.push_back(e.relative);
        if (!WaitForFileData(to, written) || !SyncWrittenTree(to))
            return {CopyCode::Failed, Why("cannot sync", to, errno)};
    }
    return CopyCode::Done;
}

bool WaitForFileData(const std::string& root, const std::vector<std::string>& relatives) {
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return false;
    bool ok = true;
    for (const std::string& rel : relatives) {
        const int fd = openat(rootFd, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            break;
        }
        // Mostly under way already: this finds the pages in flight and waits for them.
        const int rc =
            sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        close(fd);
        if (rc != 0) {
            ok = false;
            break;
        }
    }
    close(rootFd);
    return ok;
}

}  // namespace parlo
