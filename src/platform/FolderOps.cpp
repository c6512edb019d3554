#include "platform/FolderOps.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace parlo {

namespace {

// Copies one tree entry by entry: folders, files (times and permissions kept) and links as links.
bool CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::file_status st = fs::status(from, ec);  // the top follows a link, as the game does
    if (ec) return false;
    if (fs::is_regular_file(st)) {
        if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
        fs::last_write_time(to, fs::last_write_time(from, ec), ec);
        return true;
    }
    if (!fs::is_directory(st)) return false;
    if (!fs::create_directory(to, ec)) return false;
    bool ok = true;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        fs::file_status ls = it->symlink_status(ec);
        if (ec) { ok = false; break; }
        if (fs::is_symlink(ls)) {
            fs::copy_symlink(src, dst, ec);
            if (ec) ok = false;
        } else if (fs::is_directory(ls) || fs::is_regular_file(ls)) {
            if (!CopyTree(src, dst)) ok = false;
        }
        // Sockets, FIFOs and devices are not copied.
        if (!ok) break;
    }
    if (ec) ok = false;
    fs::permissions(to, fs::status(from, ec).permissions() | fs::perms::owner_write, ec);
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return ok;
}

std::string SiblingName(const fs::path& to, const char* tag) {
    static std::atomic<unsigned> counter{0};
    return to.string() + "." + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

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

bool MoveFolder(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!EntryExists(from) || EntryExists(to)) return false;
    fs::path parent = fs::path(to).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    // Another file system: copy under a temporary name, then drop the source.
    const std::string tmp = SiblingName(to, "move");
    bool ok;
    if (fs::is_symlink(fs::symlink_status(from, ec))) {
        fs::copy_symlink(from, tmp, ec);
        ok = !ec;
    } else {
        ok = CopyTree(from, tmp);
    }
    if (ok) {
        fs::rename(tmp, to, ec);
        ok = !ec;
    }
    if (!ok) {
        DeleteFolderTree(tmp);
        return false;
    }
    return DeleteFolderTree(from);
}

bool CopyFolder(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::exists(from, ec) || EntryExists(to)) return false;
    fs::path parent = fs::path(to).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    const std::string tmp = SiblingName(to, "copy");
    bool ok = CopyTree(from, tmp);
    if (ok) {
        fs::rename(tmp, to, ec);
        ok = !ec;
    }
    if (!ok) DeleteFolderTree(tmp);
    return ok;
}

}  // namespace parlo
