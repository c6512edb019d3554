#include "service/UploadSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AsciiCase.h"

namespace parlo::service {
namespace {

constexpr size_t kWriteBuffer = 256 * 1024;
// Written data is handed to the disk every few MiB while the body still arrives, so the fsync at
// the part's end waits for the last piece only instead of the whole part.
constexpr uint64_t kWritebackStep = 8u << 20;

const protocol::ArchiveNames* ArchiveByField(const std::string& name) {
    for (const protocol::ArchiveNames& a : protocol::kArchives)
        if (EqualNoCase(a.uploadField, name)) return &a;
    return nullptr;
}

}  // namespace

UploadSink::UploadSink(std::filesystem::path folder, uint64_t limitBytes)
    : folder_(std::move(folder)), limit_(limitBytes), buffer_(kWriteBuffer) {}

UploadSink::~UploadSink() {
    if (!committed_) Discard();
}

void UploadSink::Discard() {
    for (Part& p : parts_) {
        if (p.fd >= 0) close(p.fd);
        p.fd = -1;
        unlink(p.tempPath.c_str());
    }
    parts_.clear();
}

bool UploadSink::OnPartBegin(const PartHeader& header) {
    const protocol::ArchiveNames* archive = ArchiveByField(header.name);
    // Every part the client sends is a file; a part without a file name is not an archive.
    if (!archive || header.filename.empty()) return false;
    for (const Part& p : parts_)
        if (p.archive == archive) return false;  // the same archive twice
    std::string tmpl = (folder_ / ".incoming-XXXXXX").string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        ioFailed_ = true;
        return false;
    }
    parts_.push_back({archive, tmpl, fd});
    buffered_ = 0;
    return true;
}

bool UploadSink::FlushBuffer() {
    int fd = parts_.back().fd;
    size_t done = 0;
    while (done < buffered_) {
        ssize_t n = write(fd, buffer_.data() + done, buffered_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ioFailed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    Part& p = parts_.back();
    p.written += buffered_;
    buffered_ = 0;
    if (p.written - p.kicked >= kWritebackStep) {
        // Only starts the writeback; a failure here shows again in the fsync at the end.
        sync_file_range(fd, static_cast<off_t>(p.kicked), static_cast<off_t>(p.written - p.kicked),
                        SYNC_FILE_RANGE_WRITE);
        p.kicked = p.written;
    }
    return true;
}

bool UploadSink::OnPartData(const char* data, size_t size) {
    received_ += size;
    // Over the limit: keep reading so that the client gets its answer, but store nothing more.
    if (overLimit()) {
        if (!parts_.empty() && parts_.back().fd >= 0) {
            close(parts_.back().fd);
            parts_.back().fd = -1;
        }
        buffered_ = 0;
        return true;
    }
    while (size > 0) {
        size_t n = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, data, n);
        buffered_ += n;
        data += n;
        size -= n;
        if (buffered_ == buffer_.size() && !FlushBuffer()) return false;
    }
    return true;
}

bool UploadSink::OnPartEnd() {
    if (overLimit()) return true;
    if (!FlushBuffer()) return false;
    // The fsync waits for Sync, which runs apart from the connections.
    parts_.back().ended = true;
    return true;
}

bool UploadSink::Sync() {
    if (overLimit() || ioFailed_ || parts_.empty()) return false;
    for (const Part& p : parts_) {
        if (!p.ended || p.fd < 0) return false;  // a part that never ended
    }
    for (Part& p : parts_) {
        bool ok = fsync(p.fd) == 0;
        ok = close(p.fd) == 0 && ok;
        p.fd = -1;
        if (!ok) {
            ioFailed_ = true;
            return false;
        }
    }
    return true;
}

bool UploadSink::Commit() {
    if (overLimit() || ioFailed_ || parts_.empty()) return false;
    for (const Part& p : parts_) {
        if (!p.ended || p.fd >= 0) return false;  // not synced
    }
    for (const Part& p : parts_) {
        if (rename(p.tempPath.c_str(), (folder_ / p.archive->archiveName).c_str()) != 0) {
            ioFailed_ = true;
            return false;
        }
    }
    committed_ = true;
    // The folder entry of the renamed files, too.
    int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace parlo::service
