#pragma once
// A regular file opened for reading at offsets: the archive reader's window on a file that came
// from elsewhere. A link under the name, a FIFO, a device or a folder is refused, and the open
// never waits for a writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Result.h"

namespace parlo {

enum class PositionalCode {
    Done = 0,
    Failed = -1,  // not opened: missing, a link, not a regular file, or refused (the cause says why)
};

class PositionalFile {
public:
    PositionalFile() = default;
    ~PositionalFile();
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;

    // Opens `path` (closing what was open). The cause is the errno text alone.
    Result<PositionalCode> Open(const std::string& path);
    bool ok() const { return fd_ >= 0; }

    // The file's size now, or nothing when it cannot be told.
    std::optional<uint64_t> Size() const;
    // One read of up to `len` bytes at `at`: the count, 0 at the end of the file, -1 on an error.
    int64_t ReadSome(void* to, size_t len, uint64_t at) const;
    // Exactly `len` bytes at `at`; false on an error or when the file ends first.
    bool ReadFully(void* to, size_t len, uint64_t at) const;
    // The file will be read from start to end: the kernel may read ahead further.
    void AdviseSequential() const;

private:
    int fd_ = -1;
};

}  // namespace parlo
