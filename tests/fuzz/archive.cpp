// The archive check and unpack of the restore. Each input is written to a file and its listing is
// read for every category; an accepted listing is unpacked into a fresh target folder.
// Checks:
//  - nothing outside the target changes: the folder around it, a sentinel folder beside it and
//    the archive's own folder are compared before and after;
//  - the target holds only plain files and folders, none writable by group or others, each at a path the listing names, no file
//    larger than its entry declares, and after a successful unpack every listed file whole;
//  - every listed path is relative, clean and inside the category folder, and no listed file
//    is also a folder;
//  - an accepted listing stands for the whole central directory as its end record places it
//    (an entry count, 16-bit or zip64, that disagrees with the directory must not cut it short).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"

using namespace parlo::fuzz;
using parlo::BackupCategory;

namespace {

// Archives declaring more than this are only listed: the restore's space check stands before
// larger ones, and a fuzz run should not write hundreds of megabytes per input.
constexpr uint64_t kUnpackCap = 64u << 20;
// Longer paths than a path can be on Linux are only listed too (the tree check keys on paths).
constexpr size_t kUnpackPathCap = 4096;

std::string g_base;     // private folder of this process: sentinel/, root/, in.zip
std::string g_archive;  // g_base + "/in.zip"
std::string g_target;   // g_base + "/root/game", made afresh for every unpack

struct Node {
    char type;  // 'd', 'f', 'l' (link), 'o' (anything else)
    uint64_t size;
    unsigned mode;
    int64_t mtimeNs;
    bool operator==(const Node&) const = default;
};

std::vector<std::string> NamesIn(int dirFd) {
    std::vector<std::string> names;
    int fd = dup(dirFd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    Check(d != nullptr, "folder listing");
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    return names;
}

// Visits everything below the folder `rootFd` without following links and with at most two
// descriptors open, whatever the depth (an archive can nest thousands of folders). `visit` gets
// the relative path and the node; returning false for a folder does not descend into it.
// With `remove`, each node is deleted after its visit (a folder once it is empty).
template <typename Visit>
void Walk(int rootFd, Visit visit, bool remove = false) {
    struct Level {
        std::vector<std::string> names;
        size_t next = 0;
        std::string prefix, name;  // path of this folder with "/", and its name in its parent
    };
    int cur = dup(rootFd);
    std::vector<Level> stack;
    stack.push_back({NamesIn(cur), 0, "", ""});
    while (!stack.empty()) {
        if (stack.back().next == stack.back().names.size()) {
            std::string name = stack.back().name;
            stack.pop_back();
            if (stack.empty()) break;
            int up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            Check(up >= 0, "folder walk up");
            close(cur);
            cur = up;
            if (remove) Check(unlinkat(cur, name.c_str(), AT_REMOVEDIR) == 0, "folder removal", name);
            continue;
        }
        Level& level = stack.back();
        const std::string name = level.names[level.next++];
        const std::string rel = level.prefix + name;
        struct stat st;
        Check(fstatat(cur, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, "stat", rel);
        Node node{S_ISDIR(st.st_mode)   ? 'd'
                  : S_ISREG(st.st_mode) ? 'f'
                  : S_ISLNK(st.st_mode) ? 'l'
                                        : 'o',
                  S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0,
                  static_cast<unsigned>(st.st_mode & 07777),
                  S_ISDIR(st.st_mode) ? 0 : st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
        bool descend = visit(rel, node) && node.type == 'd';
        if (remove && node.type == 'd') descend = true;
        if (!descend) {
            if (remove) Check(unlinkat(cur, name.c_str(), 0) == 0, "file removal", rel);
            continue;
        }
        int down = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (down < 0 && remove) {  // a folder the unpack left without permissions
            fchmodat(cur, name.c_str(), 0700, 0);
            down = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        Check(down >= 0, "folder walk down", rel);
        if (remove) fchmod(down, 0700);
        close(cur);
        cur = down;
        stack.push_back({NamesIn(cur), 0, rel + "/", name});
    }
    close(cur);
}

int OpenFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Check(fd >= 0, "open folder", path);
    return fd;
}

// Everything below the base folder except the target's own tree.
std::map<std::string, Node> Surroundings() {
    std::map<std::string, Node> tree;
    int fd = OpenFolder(g_base);
    Walk(fd, [&](const std::string& rel, const Node& n) {
        tree.emplace(rel, n);
        return rel != "root/game";
    });
    close(fd);
    return tree;
}

void RemoveTarget() {
    struct stat st;
    if (lstat(g_target.c_str(), &st) != 0) return;
    int fd = OpenFolder(g_target);
    Walk(
        fd, [](const std::string&, const Node&) { return true; }, true);
    close(fd);
    Check(rmdir(g_target.c_str()) == 0, "target removal");
}

void RemoveBase() {
    RemoveTarget();
    int fd = open(g_base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Walk(
        fd, [](const std::string&, const Node&) { return true; }, true);
    close(fd);
    rmdir(g_base.c_str());
}

std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

void CheckListedPaths(const Listed& listed, const BackupCategory& category) {
    const std::vector<std::string_view> base = Components(category.folder);
    for (const ListedEntry& e : listed.entries) {
        for (unsigned char c : e.path)
            Check(c >= 0x20 && c != 0x7f && c != '\\', "listed path with a control byte or backslash", e.path);
        const std::vector<std::string_view> parts = Components(e.path);
        for (std::string_view p : parts) Check(!p.empty() && p != "." && p != "..", "listed path not clean", e.path);
        Check(parts.size() >= base.size() + (e.isFolder ? 0 : 1), "listed path not below the category folder", e.path);
        for (size_t i = 0; i < base.size(); ++i)
            Check(parts[i] == base[i], "listed path outside the category folder", e.path);
    }
}

uint64_t Le(std::string_view b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The last position of a 4-byte signature within the 64 KiB before the end, where minizip looks.
size_t LastSignature(std::string_view zip, std::string_view sig) {
    const size_t lowest = zip.size() > 0xffff ? zip.size() - 0xffff : 0;
    for (size_t p = zip.size() >= 4 ? zip.size() - 3 : 0; p-- > lowest;)
        if (zip.compare(p, 4, sig) == 0) return p;
    return std::string_view::npos;
}

// The names of the central directory records, walked by the directory's offset and size as
// minizip finds them: from a zip64 end record when a valid locator points to one, else from the
// last classic end record. Nothing when the records do not fill the directory exactly: then
// there is no clear answer to hold the listing to.
std::optional<std::vector<std::string_view>> DirectoryNames(std::string_view zip) {
    constexpr size_t npos = std::string_view::npos;
    size_t end = npos;  // where the directory ends: the end record it is described by
    uint64_t size = 0, offset = 0;
    const size_t locator = LastSignature(zip, std::string_view("PK\x06\x07", 4));
    if (locator != npos && zip.size() - locator >= 20 && Le(zip, locator + 4, 4) == 0 &&
        Le(zip, locator + 16, 4) == 1) {
        const uint64_t at = Le(zip, locator + 8, 8);
        if (at < zip.size() && zip.size() - at >= 56 && zip.compare(at, 4, std::string_view("PK\x06\x06", 4)) == 0) {
            end = at;
            size = Le(zip, at + 40, 8);
            offset = Le(zip, at + 48, 8);
        }
    }
    if (end == npos) {
        end = LastSignature(zip, std::string_view("PK\x05\x06", 4));
        if (end == npos || zip.size() - end < 22) return std::nullopt;
        size = Le(zip, end + 12, 4);
        offset = Le(zip, end + 16, 4);
    }
    if (size > end || offset > end - size) return std::nullopt;
    size_t pos = end - size;  // minizip's shift for bytes before the archive included
    std::vector<std::string_view> names;
    while (pos < end) {
        if (end - pos < 46 || zip.compare(pos, 4, std::string_view("PK\x01\x02", 4)) != 0) return std::nullopt;
        const size_t n = Le(zip, pos + 28, 2), record = 46 + n + Le(zip, pos + 30, 2) + Le(zip, pos + 32, 2);
        if (record > end - pos) return std::nullopt;
        names.push_back(zip.substr(pos + 46, n));
        pos += record;
    }
    return names;
}

// Folder entries above the category folder ("Cache/" and "Cache/WDB/" for the cache) are read
// but not listed.
bool AboveCategoryFolder(std::string_view name, const BackupCategory& category) {
    if (name.empty() || name.back() != '/') return false;
    name.remove_suffix(1);
    if (name.size() >= category.folder.size() || category.folder[name.size()] != '/') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(category.folder[i])))
            return false;
    return true;
}

void CheckWholeDirectory(std::string_view zip, const Listed& listed, const BackupCategory& category) {
    std::optional<std::vector<std::string_view>> names = DirectoryNames(zip);
    if (!names) return;
    size_t expected = 0;
    for (std::string_view n : *names) expected += AboveCategoryFolder(n, category) ? 0 : 1;
    Check(listed.entries.size() == expected, "listing shorter or longer than the central directory",
          std::to_string(listed.entries.size()) + " listed, " + std::to_string(expected) + " in the directory");
}

void CheckTarget(const Listed& listed, bool unpacked) {
    std::unordered_map<std::string, uint64_t> lastSize, maxSize;
    std::unordered_set<std::string> folders;
    for (const ListedEntry& e : listed.entries) {
        if (e.isFolder) {
            folders.insert(e.path);
        } else {
            lastSize[e.path] = e.size;
            maxSize[e.path] = std::max(maxSize[e.path], e.size);
        }
        for (size_t cut = e.path.rfind('/'); cut != std::string::npos && cut > 0; cut = e.path.rfind('/', cut - 1))
            folders.insert(e.path.substr(0, cut));
    }
    for (const auto& [path, size] : lastSize) Check(folders.count(path) == 0, "a listed file is also a folder", path);
    size_t wholeFiles = 0;
    int fd = OpenFolder(g_target);
    Walk(fd, [&](const std::string& rel, const Node& n) {
        Check(n.type == 'd' || n.type == 'f', "the unpack made a link or a special file", rel);
        Check((n.mode & 022) == 0, "the unpack made something writable by others", rel);
        if (n.type == 'd') {
            Check(folders.count(rel) == 1, "a folder the listing does not name", rel);
            return true;
        }
        auto it = maxSize.find(rel);
        Check(it != maxSize.end(), "a file the listing does not name", rel);
        Check(n.size <= it->second, "a file larger than its entry declares", rel);
        if (n.size == lastSize[rel]) ++wholeFiles;
        return false;
    });
    close(fd);
    if (unpacked) Check(wholeFiles == lastSize.size(), "a successful unpack left a listed file missing or short");
}

void Describe(std::string& out, const std::map<std::string, Node>& a, const std::map<std::string, Node>& b) {
    for (const auto& [path, node] : b) {
        auto it = a.find(path);
        if (it == a.end())
            out += " new:" + path;
        else if (!(it->second == node))
            out += " changed:" + path;
    }
    for (const auto& [path, node] : a)
        if (!b.count(path)) out += " gone:" + path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlo-fuzz-archive-XXXXXX").string();
    Check(mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    g_base = tmpl;
    g_archive = g_base + "/in.zip";
    g_target = g_base + "/root/game";
    Check(mkdir((g_base + "/root").c_str(), 0700) == 0 && mkdir((g_base + "/sentinel").c_str(), 0700) == 0,
          "base folders");
    int fd = open((g_base + "/sentinel/keep").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    Check(fd >= 0 && write(fd, "sentinel", 8) == 8 && close(fd) == 0, "sentinel file");
    std::atexit(RemoveBase);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view zip(reinterpret_cast<const char*>(data), size);
    int fd = open(g_archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "archive file");
    for (size_t at = 0; at < size;) {
        ssize_t n = write(fd, data + at, size - at);
        Check(n > 0, "archive write");
        at += static_cast<size_t>(n);
    }
    close(fd);
    const std::map<std::string, Node> before = Surroundings();

    for (const BackupCategory* category : parlo::kDownloadOrder) {
        Listed listed = ReadListing(g_archive, *category);
        if (!listed.accepted) continue;
        CheckListedPaths(listed, *category);
        CheckWholeDirectory(zip, listed, *category);
        bool small = listed.totalSize <= kUnpackCap;
        for (const ListedEntry& e : listed.entries) small = small && e.path.size() <= kUnpackPathCap;
        if (!small) continue;
        Check(mkdir(g_target.c_str(), 0700) == 0, "target folder");
        const bool unpacked = Unpack(g_archive, listed, g_target);
        CheckTarget(listed, unpacked);
        RemoveTarget();
    }

    const std::map<std::string, Node> after = Surroundings();
    if (before != after) {
        std::string what;
        Describe(what, before, after);
        Fail("something outside the target changed", what);
    }
    Check(unlink(g_archive.c_str()) == 0, "archive removal");
    return 0;
}
