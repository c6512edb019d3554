#pragma once
// A file that holds a secret, such as a password for an unattended run: read only when it is a
// regular file of the user's own that nobody else may read or write (mode 0600 or stricter).
#include <string>

#include "base/Result.h"

namespace parlo {

enum class PrivateFileCode {
    Read,
    NotOpened,     // missing or unreadable (the cause has the errno text)
    NotRegular,    // a folder, a device, a pipe...
    OtherOwner,    // belongs to another user
    OpenToOthers,  // group or others have a permission bit
    NotRead,       // reading failed
};

// The first line of `path`, without its LF (and a CR before it). The cause names the path and
// the mode, never the content.
Result<PrivateFileCode> ReadPrivateFirstLine(const std::string& path, std::string& line);

}  // namespace parlo
