/*
 * Walks a folder tree into a flat file list and matches relative paths against the names on disk
 * without regard to ASCII case. All of it reads folders through ListNames, whose sorted output
 * makes the order of files, and the choice between spellings, repeatable. The walk stops at the
 * first error it cannot skip and names that path; the two path functions treat an unreadable
 * folder as having whatever names were read.
 */
#include "platform/TreeWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/AsciiCase.h"

namespace parlo {

namespace {

// Device and inode together identify a folder whatever path or link led to it.
struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};

bool ListNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be 0 before each call.
        errno = 0;
    }
    bool ok = errno == 0;
    closedir(d);
    std::sort(names.begin(), names.end());
    return ok;
}

bool Walk(const std::string& abs, const std::string& rel, std::vector<DirId>& path, std::vector<WalkedFile>& files,
          std::string& error) {
    std::vector<std::string> names;
    if (!ListNames(abs, names)) {
        error = abs;
        return false;
    }
    for (const std::string& name : names) {
        std::string childAbs = abs + "/" + name;
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat(childAbs.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ELOOP) continue;  // vanished or a dangling link
            error = childAbs;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            DirId id{st.st_dev, st.st_ino};
            // `path` holds just the folders being walked now, not all those seen: two links side
            // by side to one folder are both listed, while a link to a parent is skipped.
            if (std::find(path.begin(), path.end(), id) != path.end()) continue;  // a link back up
            path.push_back(id);
            bool ok = Walk(childAbs, childRel, path, files, error);
            path.pop_back();
            if (!ok) return false;
        } else if (S_ISREG(st.st_mode)) {
            WalkedFile f;
            f.relative = std::move(childRel);
            f.size = static_cast<uint64_t>(st.st_size);
            f.mtime = st.st_mtime;
            f.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            f.mode = st.st_mode & 07777;
            f.readOnly = (st.st_mode & S_IWUSR) == 0;
            files.push_back(std::move(f));
        }
    }
    return true;
}

}  // namespace

WalkResult WalkFiles(const std::string& folder, std::vector<WalkedFile>& files, std::string& error) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return WalkResult::Missing;
    // The root is on the path from the start, so a link back to it is not entered. `files` is
    // appended to, and after a failure keeps what was found so far.
    std::vector<DirId> path{{st.st_dev, st.st_ino}};
    return Walk(folder, "", path, files, error) ? WalkResult::Done : WalkResult::Failed;
}

std::string ResolveCaseInsensitive(const std::string& base, const std::string& relative) {
    std::string out;
    std::string dir = base;
    bool exists = true;
    size_t start = 0;
    // "<=" gives a trailing "/" its last, empty component, so "a/" stays "a/".
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string comp = relative.substr(start, end - start);
        std::string chosen = comp;
        if (exists && !comp.empty()) {
            std::vector<std::string> names;
            ListNames(dir, names);
            bool exact = std::find(names.begin(), names.end(), comp) != names.end();
            if (!exact) {
                // Cleared unless a variant turns up; from then on the remaining components are
                // copied as given, without reading folders. With Interface/AddOns on disk,
                // "interface/addons/New/x" becomes "Interface/AddOns/New/x".
                exists = false;
                for (const std::string& n : names)
                    if (EqualNoCase(n, comp)) {
                        chosen = n;
                        exists = true;
                        break;
                    }
            }
        }
        if (!out.empty()) out += "/";
        out += chosen;
        dir += (dir.empty() || dir.back() == '/' ? "" : "/") + chosen;
        start = end + 1;
    }
    return out;
}

}  // namespace parlo

namespace parlo {

std::string CaseVariantClash(const std::string& base, const std::string& relative) {
    std::string dir = base;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string comp = relative.substr(start, end - start);
        std::vector<std::string> names;
        ListNames(dir, names);
        std::string found;
        int matches = 0;
        for (const std::string& n : names)
            if (EqualNoCase(n, comp)) {
                // An exact match counts like any other, so it does not hide a second spelling.
                // Below /g this returns "/g/Interface / interface".
                if (++matches == 2) return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + found + " / " + n;
                found = n;
            }
        // Nothing exists below a missing component, so no clash can follow.
        if (matches == 0) return {};
        dir += (dir.empty() || dir.back() == '/' ? "" : "/") + found;
        start = end + 1;
    }
    return {};
}

}  // namespace parlo
