#pragma once
// The three account requests to the backup service's account endpoint. They return what the
// service said; the command flows word it.
#include <cstdint>
#include <string>

#include "base/Result.h"
#include "net/AccountUsage.h"

namespace parlo {

enum class AccountCode {
    Ok,          // "+OK" (free space: an upload may start now)
    Full,        // free space: "+OK", but the service is too full for an upload
    Refused,     // "-ERR": the answer's message holds the service's text
    Unreadable,  // a reply of any other form
    NoReply,     // no reply text: no connection, an HTTP failure, an empty body
};

struct AccountAnswer {
    Result<AccountCode> result;  // cause for --verbose unless Ok
    std::string message;         // Refused: the reply from its 16th character on, to be shown
};

// The most a stored size can be: a service that names more is believed only this far, so that
// sums of four sizes and their megabytes stay exact and sane. A negative size reads as 0.
inline constexpr int64_t kMaxStoredBytes = int64_t{1} << 50;  // 1 PiB
int64_t StoredSize(int64_t reported);

// Usage query ("mode=du&id=<percent-encoded id>"). Updates `usage` item by item from a "+OK"
// reply; a reply of any other form changes nothing.
AccountAnswer QueryAccountUsage(const std::string& backupHost, const std::string& userId, AccountUsage& usage);
// Reads a usage reply as QueryAccountUsage does after the request.
AccountAnswer ReadUsageReply(const std::string& reply, AccountUsage& usage);

// Free-space query ("mode=freespace"): Ok when an upload may start now.
Result<AccountCode> QueryUploadCapacity(const std::string& backupHost);
AccountCode ReadCapacityReply(const std::string& reply);

// Remove-all request ("mode=removeall&id=<percent-encoded id>").
AccountAnswer RequestRemoveAll(const std::string& backupHost, const std::string& userId);
AccountAnswer ReadRemoveAllReply(const std::string& reply);

}  // namespace parlo
