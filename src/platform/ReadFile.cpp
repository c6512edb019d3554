/*
 * Reads regular files through a descriptor and turns system errors into a code with a cause.
 * ReadOutsideFileAt does the whole-file work, and ReadOutsideFile calls it with the current folder
 * as the base. ReadFileInPieces has a loop of its own, because it has no size cap and holds just
 * one buffer at a time. Both loops open without blocking and check the type on the open descriptor
 * before they read, so the file checked is the file read.
 */
#include "platform/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace parlo {

namespace {

Result<ReadCode> Fail(int err, const std::string& path) {
    const std::string why = path + ": " + std::strerror(err);
    // /proc gives ESRCH when the process has ended since the open. ENOTDIR means that a parent in
    // the path is no folder, so nothing can stand under the name.
    if (err == ENOENT || err == ESRCH || err == ENOTDIR) return {ReadCode::Missing, why};
    // ELOOP is how open reports a link refused by O_NOFOLLOW, and ENXIO is what opening a socket
    // gives.
    if (err == ELOOP || err == EISDIR || err == ENXIO || err == EWOULDBLOCK) return {ReadCode::NotRegular, why};
    return {ReadCode::Failed, why};
}

// What stands under the name instead of a regular file, for the cause.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

Result<ReadCode> ReadOutsideFileAt(int dirFd, const std::string& name, std::string& out, ReadLimits limits) {
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused after the fstat.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!limits.followLink) flags |= O_NOFOLLOW;
    const int fd = openat(dirFd, name.c_str(), flags);
    if (fd < 0) return Fail(errno, name);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Saved first, since close may change errno.
        const int err = errno;
        close(fd);
        return Fail(err, name);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        const std::string kind = KindOf(st.st_mode);
        // The fallback text of KindOf already says "not a regular file", so the phrase is added
        // only to the named kinds.
        return {ReadCode::NotRegular, name + " is " + (kind.starts_with("not") ? kind : kind + ", not a regular file")};
    }
    // /proc files report size 0; the cap is enforced while reading as well.
    if (static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
        close(fd);
        return {ReadCode::TooLarge, name + " is larger than " + std::to_string(limits.maxBytes) + " bytes"};
    }
    // A reported size of 0 says nothing about the real length, so the text then simply grows with
    // each append.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            close(fd);
            out.clear();
            return Fail(err, name);
        }
        if (n == 0) break;
        // Tested before the append, so out never grows past the cap; a file of exactly maxBytes is
        // still accepted.
        if (out.size() + static_cast<size_t>(n) > limits.maxBytes) {
            close(fd);
            out.clear();
            return {ReadCode::TooLarge, name + " is larger than " + std::to_string(limits.maxBytes) + " bytes"};
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ReadCode::Done;
}

Result<ReadCode> ReadOutsideFile(const std::string& path, std::string& out, ReadLimits limits) {
    return ReadOutsideFileAt(AT_FDCWD, path, out, limits);
}

Result<ReadCode> ReadFileInPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece,
                                  FileIdentity& opened) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return Fail(errno, path);
    const std::optional<FileIdentity> id = IdentityOfHandle(fd);
    if (!id || id->kind != FileIdentity::Kind::Regular) {
        close(fd);
        // Without an identity the type is unknown, which is a failure and not a refusal of the
        // type.
        return {id ? ReadCode::NotRegular : ReadCode::Failed, path + " is not a regular file"};
    }
    // Set before the first read, so the caller has the identity even when reading fails later.
    opened = *id;
    std::vector<char> buf(1u << 20);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            return Fail(err, path);
        }
        if (n == 0) break;
        // Pieces may be shorter than the buffer. Those handed over before a failed read are not
        // taken back, so the caller may rely on the whole only when Done is returned.
        piece(buf.data(), static_cast<size_t>(n));
    }
    close(fd);
    return ReadCode::Done;
}

}  // namespace parlo
