#pragma once
// What a transfer worker needs, copied when it is created so that later changes cannot reach it.
#include <array>
#include <optional>
#include <string>

#include "backup/BackupCategory.h"

namespace parlo {

class AppContext;

struct TransferJob {
    std::string backupHost;  // "host" or "host:port"
    std::string userId;
    std::string gameFolder;  // absolute, ending with "/"
    CategoryFlags categories = 0;
    // Upload: the fingerprint of each folder whose archive goes up (empty: not known), and the
    // service's last-upload stamp just before (nothing: not known), for the record of what was
    // sent (KeptArchives.h).
    std::array<std::string, kCategoryCount> trees;
    std::optional<std::string> stampBefore;
};

TransferJob MakeTransferJob(const AppContext& ctx, CategoryFlags categories);

}  // namespace parlo
