#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlo {

Result<LockCode> FileLock::TryLock(const std::string& path) {
    Unlock();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return {LockCode::Failed, "cannot open " + path + ": " + std::strerror(errno)};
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
