/*
 * Reads a regular file at explicit offsets through one descriptor that the object owns and closes.
 * pread leaves the file position alone, so reads may come in whatever order the caller likes. Open
 * has to succeed before a read can.
 */
#include "platform/PositionalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/WorkFolder.h"

namespace parlo {

PositionalFile::~PositionalFile() {
    if (fd_ >= 0) close(fd_);
}

Result<PositionalCode> PositionalFile::Open(const std::string& path) {
    if (fd_ >= 0) close(fd_);
    fd_ = OpenRegularFile(path);
    if (fd_ < 0) return {PositionalCode::Failed, std::strerror(errno)};
    return PositionalCode::Done;
}

std::optional<uint64_t> PositionalFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

int64_t PositionalFile::ReadSome(void* to, size_t len, uint64_t at) const {
    ssize_t n;
    // A signal that interrupts the read before it got data only repeats it. A short count is
    // passed on as it is, and ReadFully loops over those.
    do n = pread(fd_, to, len, static_cast<off_t>(at));
    while (n < 0 && errno == EINTR);
    return n;
}

bool PositionalFile::ReadFully(void* to, size_t len, uint64_t at) const {
    auto* p = static_cast<unsigned char*>(to);
    while (len > 0) {
        const int64_t n = ReadSome(p, len, at);
        // An early end of the file fails just as an error does; bytes read before it stay in the
        // caller's buffer.
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

void PositionalFile::AdviseSequential() const {
    if (fd_ >= 0) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace parlo
