#pragma once
// The room a change needs on each file system it writes to, checked before anything changes.
#include <cstdint>
#include <map>
#include <string>

#include "backup/RestoreResult.h"

namespace parlo {

class SpaceNeeds {
public:
    // `bytes` will be written at `where` (a path that may not exist yet).
    void Add(const std::string& where, uint64_t bytes);
    // NoSpace, naming the folder, the need and the free room, when a file system lacks room for
    // its share plus a margin (1/16 of it and 1 MiB).
    RestoreResult Check() const;

private:
    struct Need {
        std::string where;
        uint64_t bytes = 0;
    };
    std::map<uint64_t, Need> needs_;  // by file system
};

}  // namespace parlo
