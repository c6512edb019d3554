#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlo {

namespace {

std::string Why(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

Result<AtomicWriteCode> WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return {AtomicWriteCode::Failed, Why("cannot create", tmp, errno)};
    auto fail = [&](const char* what, const std::string& where) {
        int err = errno;
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return Result<AtomicWriteCode>{AtomicWriteCode::Failed, Why(what, where, err)};
    };
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write", tmp);
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return fail("cannot set the mode of", tmp);
    if (fsync(fd) != 0) return fail("cannot sync", tmp);
    int rc = close(fd);
    fd = -1;
    if (rc != 0) return fail("cannot close", tmp);
    if (rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename over", path);
    const std::string folder = FolderOf(path);
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return {AtomicWriteCode::Failed, Why("cannot open", folder, errno)};
    rc = fsync(dfd);
    int err = errno;
    close(dfd);
    if (rc != 0) return {AtomicWriteCode::Failed, Why("cannot sync", folder, err)};
    return AtomicWriteCode::Done;
}

}  // namespace parlo
