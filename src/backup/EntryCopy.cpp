/*
 * Copies one opened entry into its output file block by block, summing the CRC on the way and
 * comparing it once the reader reports the end. The pipelined copy passes a fixed set of blocks
 * round between two threads: the caller inflates into a free block and queues it, the writer sums
 * it, writes it and gives it back. A block with a length of zero or less ends the writer, so each
 * way out of the inflating loop must queue one before the join.
 */
#include "backup/EntryCopy.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace parlo {

namespace {

Result<UnpackCode> WriteFailure() {
    return {UnpackCode::WriteFailed, std::string("cannot write: ") + std::strerror(errno)};
}

}  // namespace

BlockQueue::BlockQueue() {
    for (size_t i = 0; i < kPipelineBlocks; ++i) {
        blocks_.emplace_back(new unsigned char[kEntryBlock]);
        free_.push_back(blocks_.back().get());
    }
}

// A stop wins even when a block is free, so the reader does no more work after a failed write.
unsigned char* BlockQueue::TakeFree() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !free_.empty() || stopped_; });
    if (stopped_) return nullptr;
    unsigned char* b = free_.front();
    free_.pop_front();
    return b;
}

void BlockQueue::Put(Block b) {
    std::lock_guard l(m_);
    full_.push_back(b);
    cv_.notify_all();
}

// Does not look at `stopped_`: only a queued block wakes the writer for good, hence the end mark.
BlockQueue::Block BlockQueue::TakeFull() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !full_.empty(); });
    Block b = full_.front();
    full_.pop_front();
    return b;
}

void BlockQueue::GiveBack(unsigned char* b) {
    std::lock_guard l(m_);
    free_.push_back(b);
    cv_.notify_all();
}

void BlockQueue::Stop() {
    std::lock_guard l(m_);
    stopped_ = true;
    cv_.notify_all();
}

// Refills from `blocks_`, which owns the memory, because the block that carried an end mark is
// never given back.
void BlockQueue::Reset() {
    free_.clear();
    full_.clear();
    for (auto& b : blocks_) free_.push_back(b.get());
    stopped_ = false;
}

Result<UnpackCode> CopyEntry(EntryReader& reader, ConfinedFolder::File& out, unsigned char* block,
                             const std::atomic<bool>* stop) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        if (StopRaised(stop)) return {UnpackCode::Stopped, kUnpackStopped};
        long n = reader.Next(block);
        if (n < 0) return reader.failure();
        if (n == 0) return reader.Matches(crc) ? Result<UnpackCode>(UnpackCode::Done) : reader.failure();
        crc = crc32(crc, block, static_cast<uInt>(n));
        if (!out.Write(block, static_cast<size_t>(n))) return WriteFailure();
    }
}

Result<UnpackCode> CopyEntryPipelined(EntryReader& reader, ConfinedFolder::File& out, BlockQueue& queue,
                                      const std::atomic<bool>* stop) {
    queue.Reset();
    uLong crc = crc32(0L, Z_NULL, 0);
    bool written = true;
    Result<UnpackCode> writeFailure = UnpackCode::Done;
    auto writeBlocks = [&] {
        for (;;) {
            BlockQueue::Block b = queue.TakeFull();
            if (b.len <= 0) {
                if (b.len < 0) written = false;
                return;
            }
            // After a failed write the blocks are still taken and returned unwritten until the end
            // mark comes.
            if (written) {
                crc = crc32(crc, b.data, static_cast<uInt>(b.len));
                if (!out.Write(b.data, static_cast<size_t>(b.len))) {
                    // Built on this thread, right after the write, since errno belongs to the
                    // thread.
                    writeFailure = WriteFailure();
                    written = false;
                    queue.Stop();  // the reader ends at its next block
                }
            }
            queue.GiveBack(b.data);
        }
    };
    std::thread writer;
    try {
        writer = std::thread(writeBlocks);
    } catch (const std::system_error&) {
        // No second thread to be had: the entry is written here, through a block of the queue.
        return CopyEntry(reader, out, queue.TakeFree(), stop);
    }
    bool stopped = false;
    for (;;) {
        unsigned char* block = queue.TakeFree();
        if (!block || (stopped = StopRaised(stop))) {
            queue.Put({nullptr, -1});
            break;
        }
        long n = reader.Next(block);
        // The block belongs to the writer from here on; only the local `n` may still be looked at.
        queue.Put({block, n});
        if (n <= 0) break;
    }
    // The writer's results may be read only after the join. Its own failure comes first, because
    // it also ends the loop above; -1 alone does not tell a stop from a reader failure, so
    // `stopped` is asked before `written`.
    writer.join();
    if (!writeFailure.Is(UnpackCode::Done)) return writeFailure;
    if (stopped) return {UnpackCode::Stopped, kUnpackStopped};
    if (!written) return reader.failure();
    return reader.Matches(crc) ? Result<UnpackCode>(UnpackCode::Done) : reader.failure();
}

}  // namespace parlo
