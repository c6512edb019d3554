#include "backup/ArchiveUnpack.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "backup/EntryCopy.h"
#include "backup/EntryReader.h"
#include "platform/ConfinedFolder.h"
#include "platform/ProcessUmask.h"
#include "platform/RunOnThreads.h"
#include "platform/WorkOrder.h"

namespace parlo {

namespace {

// An entry this large is inflated and written on two threads.
constexpr uint64_t kPipelineMinBytes = 4u << 20;
// Below this much data one thread unpacks faster than several start.
constexpr uint64_t kParallelMinBytes = 4u << 20;

unsigned FileMode(const ArchiveEntry& e) {
    unsigned mode = e.mode != 0 ? (e.mode & 0777) | 0400 : 0644;
    if (e.readOnly) mode &= ~0222u;
    // The user's umask holds, and nothing that comes out of an archive is writable by others.
    return mode & ~(ProcessUmask() | 022u);
}

std::string ParentOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ErrnoText(const char* what) { return std::string(what) + std::strerror(errno); }

// One worker's tools, kept from one entry to the next.
struct Worker {
    explicit Worker(const std::string& archivePath) : reader(archivePath) {}
    EntryReader reader;
    std::unique_ptr<unsigned char[]> block{new unsigned char[kEntryBlock]};
    std::unique_ptr<BlockQueue> queue;
    ConfinedFolder::ParentCache parents;
};

// Writes one file entry below `root`: the cause without the entry's name when it fails.
Result<UnpackCode> UnpackEntry(Worker& w, const ConfinedFolder& root, const ArchiveEntry& e, unsigned threads,
                               const std::atomic<bool>* stop) {
    if (!w.reader.Open(e)) return {UnpackCode::Damaged, "damaged local header"};
    ConfinedFolder::File out(root, e.path, &w.parents);
    if (!out.ok()) return {UnpackCode::WriteFailed, ErrnoText("cannot create: ")};
    Result<UnpackCode> r = UnpackCode::Done;
    if (w.reader.Whole()) {
        const long got = w.reader.InflateWhole(w.block.get());
        if (got < 0)
            r = w.reader.failure();
        else if (!out.Write(w.block.get(), static_cast<size_t>(got)))
            r = {UnpackCode::WriteFailed, ErrnoText("cannot write: ")};
    } else if (threads > 1 && e.size >= kPipelineMinBytes) {
        if (!w.queue) w.queue = std::make_unique<BlockQueue>();
        r = CopyEntryPipelined(w.reader, out, *w.queue, stop);
    } else {
        r = CopyEntry(w.reader, out, w.block.get(), stop);
    }
    if (!r.Is(UnpackCode::Done)) return r;
    if (!out.Finish(e.mtime, FileMode(e))) return {UnpackCode::WriteFailed, ErrnoText("cannot finish: ")};
    return UnpackCode::Done;
}

}  // namespace

Result<UnpackCode> UnpackArchive(const std::string& archivePath, const ArchiveListing& listing,
                                 const std::string& targetRoot, unsigned threads, const std::atomic<bool>* stop) {
    ConfinedFolder root(targetRoot);
    if (!root.ok()) return {UnpackCode::WriteFailed, "target folder cannot be opened"};
    // Folders first, on one thread, so that the file writers never race to create them.
    ConfinedFolder::FolderMaker maker(root);
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<size_t>> groups;  // entries writing the same file, in archive order
    std::vector<uint64_t> groupBytes;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const ArchiveEntry& e = listing.entries[i];
        std::string folder = e.isFolder ? e.path : ParentOf(e.path);
        if (!folder.empty() && made.insert(folder).second && !maker.Make(folder))
            return {UnpackCode::WriteFailed, "cannot create " + folder};
        if (e.isFolder) continue;
        auto [it, fresh] = groupOf.emplace(e.path, groups.size());
        if (fresh) {
            groups.emplace_back();
            groupBytes.push_back(0);
        }
        groups[it->second].push_back(i);
        groupBytes[it->second] += e.size;
    }

    unsigned n = listing.totalSize >= kParallelMinBytes ? threads : 1;
    if (n > groups.size()) n = static_cast<unsigned>(groups.size());
    // Files of a block or more first (on several threads), then the small ones in archive order.
    std::vector<size_t> groupIndexes(groups.size());
    for (size_t g = 0; g < groupIndexes.size(); ++g) groupIndexes[g] = g;
    WorkOrder order(
        std::move(groupIndexes), [&](size_t g) { return groupBytes[g]; }, n > 1 ? kEntryBlock : UINT64_MAX, 16);

    std::atomic<bool> failed{false};
    Result<UnpackCode> first = UnpackCode::Done;
    std::mutex firstMutex;
    auto fail = [&](Result<UnpackCode> r) {
        failed = true;
        std::lock_guard l(firstMutex);
        if (first.Is(UnpackCode::Done)) first = std::move(r);
    };
    auto work = [&] {
        Worker w(archivePath);
        if (!w.reader.ok()) return fail({UnpackCode::Unreadable, "archive cannot be reopened"});
        WorkOrder::Taker taker(order);
        for (size_t g; !failed && taker.Next(g);) {
            for (size_t index : groups[g]) {
                const ArchiveEntry& e = listing.entries[index];
                if (StopRaised(stop)) return fail({UnpackCode::Stopped, kUnpackStopped});
                Result<UnpackCode> r = UnpackEntry(w, root, e, threads, stop);
                if (!r.Is(UnpackCode::Done)) {
                    if (StopRaised(stop)) return fail({UnpackCode::Stopped, kUnpackStopped});
                    return fail({r.code, "cannot unpack " + e.path + ": " + r.cause});
                }
            }
        }
    };
    try {
        if (!groups.empty()) RunOnThreads(n, work);  // as many as can be started, this one among them
    } catch (const std::exception& e) {
        fail({UnpackCode::Failed, e.what()});
    }
    return first;
}

}  // namespace parlo
