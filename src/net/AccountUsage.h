#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/Protocol.h"

namespace parlo {

// What the service reports of the member's storage.
struct AccountUsage {
    // Stored archive sizes in bytes, one per archive in the order of protocol::kArchives (the
    // category table indexes it the same way).
    std::array<int64_t, protocol::kArchives.size()> storedBytes{};
    // The LASTUPLOAD value as the service wrote it; nothing until a reply named it.
    std::optional<std::string> lastUpload;
};

}  // namespace parlo
