/*
 * Adds up planned bytes and inodes per file system, then refuses at the first one whose free room
 * is below its sum plus a margin, so a write counts only if it is added before the check.
 */
#include "backup/SpaceNeeds.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "platform/FreeSpace.h"

namespace parlo {

void SpaceNeeds::Add(const std::string& where, uint64_t bytes, uint64_t inodes) {
    // Paths whose file system cannot be told share the key ~0 and are measured at the first of
    // them.
    const uint64_t fsId = FileSystemOf(where).value_or(~0ull);
    Need& n = needs_[fsId];
    if (n.where.empty()) n.where = where;
    // A sum that wraps comes out smaller than before, so it is pinned at the maximum.
    n.bytes = n.bytes + bytes < n.bytes ? UINT64_MAX : n.bytes + bytes;
    n.inodes = n.inodes + inodes < n.inodes ? UINT64_MAX : n.inodes + inodes;
}

RestoreResult SpaceNeeds::Check() const {
    for (const auto& [fsId, n] : needs_) {
        // 160 MiB asks for 160 + 10 + 1 = 171 MiB; a need above half the range becomes the
        // maximum, so the margin cannot wrap.
        const uint64_t want = n.bytes > UINT64_MAX / 2 ? UINT64_MAX : n.bytes + n.bytes / 16 + (1u << 20);
        const std::optional<uint64_t> free = FreeBytes(n.where);
        if (!free) return {RestoreCode::NoSpace, "cannot tell the free space at " + n.where};
        if (*free < want) {
            std::ostringstream text;
            text << std::fixed << std::setprecision(1) << n.where << ": " << want / 1048576.0 << " MiB needed, "
                 << *free / 1048576.0 << " MiB free";
            return {RestoreCode::NoSpace, text.str()};
        }
        if (n.inodes == 0) continue;
        const uint64_t files = n.inodes > UINT64_MAX / 2 ? UINT64_MAX : n.inodes + n.inodes / 16 + 64;
        const std::optional<uint64_t> inodes = FreeInodes(n.where);
        if (!inodes) return {RestoreCode::NoSpace, "cannot tell the free inodes at " + n.where};
        if (*inodes < files)
            return {RestoreCode::NoSpace,
                    n.where + ": " + std::to_string(files) + " inodes needed, " + std::to_string(*inodes) + " free"};
    }
    return RestoreCode::Done;
}

}  // namespace parlo
