#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlo {

Result<LockCode> FileLock::TryLock(const std::string& path) {
    Unlock();
    // O_NONBLOCK: a FIFO planted under the name must not hold the open; only a regular file locks.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return {LockCode::Failed, "cannot open " + path + ": " + std::strerror(errno)};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return {LockCode::Failed, path + " is not a regular file"};
    }
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return {LockCode::Busy, path + " is held by another process"};
        return {LockCode::Failed, "cannot lock " + path + ": " + std::strerror(err)};
    }
    fd_ = fd;
    return LockCode::Held;
}

void FileLock::Unlock() {
    if (fd_ < 0) return;
    close(fd_);  // closing the last descriptor of the open file releases the lock
    fd_ = -1;
}

}  // namespace parlo
