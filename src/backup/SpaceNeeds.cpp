#include "backup/SpaceNeeds.h"

#include <iomanip>
#include <sstream>

#include "platform/FreeSpace.h"

namespace parlo {

void SpaceNeeds::Add(const std::string& where, uint64_t bytes) {
    const uint64_t fsId = FileSystemOf(where).value_or(~0ull);
    Need& n = needs_[fsId];
    if (n.where.empty()) n.where = where;
    n.bytes += bytes;
}

RestoreResult SpaceNeeds::Check() const {
    for (const auto& [fsId, n] : needs_) {
        const uint64_t want = n.bytes + n.bytes / 16 + (1u << 20);
        const std::optional<uint64_t> free = FreeBytes(n.where);
        if (!free) return {RestoreCode::NoSpace, "cannot tell the free space at " + n.where};
        if (*free < want) {
            std::ostringstream text;
            text << std::fixed << std::setprecision(1) << n.where << ": " << want / 1048576.0 << " MiB needed, "
                 << *free / 1048576.0 << " MiB free";
            return {RestoreCode::NoSpace, text.str()};
        }
    }
    return RestoreCode::Done;
}

}  // namespace parlo
