#pragma once
// The room a change needs on each file system it writes to, checked before anything changes.
#include <cstdint>
#include <map>
#include <string>

#include "backup/RestoreResult.h"

namespace parlo {

class SpaceNeeds {
public:
    // `bytes` will be written at `where` (a path that may not exist yet), in `inodes` new files
    // and folders.
    void Add(const std::string& where, uint64_t bytes, uint64_t inodes = 0);
    // NoSpace, naming the folder, the need and the free room (bytes or inodes, whichever ran out),
    // when a file system lacks room for its share plus a margin (1/16 of it and 1 MiB, or 64 inodes).
    RestoreResult Check() const;

private:
    struct Need {
        std::string where;
        uint64_t bytes = 0;
        uint64_t inodes = 0;
    };
    std::map<uint64_t, Need> needs_;  // by file system
};

}  // namespace parlo
