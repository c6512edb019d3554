#pragma once
// Receives the parts of one upload into temporary files in the member's folder. Nothing replaces a
// stored archive until Commit(), which runs only when the whole body was fine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/Protocol.h"
#include "service/MultipartReader.h"

namespace parlo::service {

class UploadSink : public MultipartSink {
public:
    UploadSink(std::filesystem::path folder, uint64_t limitBytes);
    ~UploadSink() override;  // removes what was not committed
    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    bool OnPartBegin(const PartHeader& header) override;
    bool OnPartData(const char* data, size_t size) override;
    bool OnPartEnd() override;

    bool overLimit() const { return received_ > limit_; }
    bool ioFailed() const { return ioFailed_; }
    uint64_t received() const { return received_; }
    size_t partCount() const { return parts_.size(); }

    // Fsyncs and closes every part once all have ended; false when one cannot be kept.
    bool Sync();
    // Renames every synced part over its archive. Call with the member's lock held.
    bool Commit();

private:
    struct Part {
        const protocol::ArchiveNames* archive;
        std::string tempPath;
        int fd = -1;
        uint64_t written = 0;  // bytes in the file
        uint64_t kicked = 0;   // bytes whose writeback was started
        bool ended = false;    // all its data arrived; fsynced by Sync
    };
    bool FlushBuffer();
    void Discard();

    std::filesystem::path folder_;
    uint64_t limit_;
    uint64_t received_ = 0;
    bool ioFailed_ = false;
    bool committed_ = false;
    std::vector<Part> parts_;
    std::vector<char> buffer_;
    size_t buffered_ = 0;
};

}  // namespace parlo::service
