#pragma once
// Copying an opened archive entry into its file: on one thread, or with the inflate on this
// thread and the CRC and the writes on a second one.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "backup/EntryReader.h"
#include "platform/ConfinedFolder.h"

namespace parlo {

// A large entry inflates on its worker while a second thread checks its CRC and writes it; a
// few blocks in flight between them keep the memory bounded whatever the entry's size.
inline constexpr size_t kPipelineBlocks = 4;

// Blocks handed from the inflating thread to the writing one, and back when written.
class BlockQueue {
public:
    BlockQueue();
    struct Block {
        unsigned char* data = nullptr;
        long len = 0;  // 0: the end of the entry; -1: the reader failed
    };
    // A free block for the reader, or null once the writer has given up.
    unsigned char* TakeFree();
    void Put(Block b);
    Block TakeFull();
    void GiveBack(unsigned char* b);
    void Stop();
    void Reset();  // between entries, with no thread using the queue

private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::deque<unsigned char*> free_;
    std::deque<Block> full_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

// The cause of an unpack given up at the stop flag.
inline constexpr const char* kUnpackStopped = "stopped";
inline bool StopRaised(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Writes the opened entry into `out` through `block` (kEntryBlock bytes): Done when all of it
// was written and its size and CRC match. `stop` is looked at between blocks.
Result<UnpackCode> CopyEntry(EntryReader& reader, ConfinedFolder::File& out, unsigned char* block,
                             const std::atomic<bool>* stop);

// The same with the CRC and the writes on a second thread, overlapping the inflate.
Result<UnpackCode> CopyEntryPipelined(EntryReader& reader, ConfinedFolder::File& out, BlockQueue& queue,
                                      const std::atomic<bool>* stop);

}  // namespace parlo
