#pragma once
// An advisory lock on a file (flock): one open file holds it at a time, whether the other
// contender is another process or another open file of this one. It goes when the holder closes
// the file or its process ends, however it ends, so a killed holder never leaves it behind.
#include <string>

#include "base/Result.h"

namespace parlo {

enum class LockCode { Held = 0, Busy = -1, Failed = -2 };

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting; creates the file when it is missing.
    Result<LockCode> TryLock(const std::string& path);
    void Unlock();
    bool held() const { return fd_ >= 0; }
    // The open file that holds the lock: a child that inherits it keeps the lock after this
    // process has closed its own copy.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace parlo
