#pragma once
// The one place a code of one layer becomes a code of another. Each is spelled out value by value,
// so that two enums never have to keep the same numbers for a cast to work.
#include <optional>

#include "backup/RestoreResult.h"
#include "net/Http.h"
#include "transfer/TransferCodes.h"

namespace parlo {

// A streamed request that did not get going, as the upload worker's outcome.
constexpr UploadCode UploadCodeFor(OpenCode code) {
    switch (code) {
        case OpenCode::Open: return UploadCode::Done;
        case OpenCode::NoHandle: return UploadCode::NoHandle;
        case OpenCode::BadAddress: return UploadCode::BadAddress;
        case OpenCode::NotSetUp: return UploadCode::NotSetUp;
        case OpenCode::HeaderRefused: return UploadCode::HeaderRefused;
        case OpenCode::NotSent: return UploadCode::NotSent;
    }
    return UploadCode::NotSent;
}

// The same for the download worker, which adds no header line of its own to refuse.
constexpr DownloadCode DownloadCodeFor(OpenCode code) {
    switch (code) {
        case OpenCode::Open: return DownloadCode::Done;
        case OpenCode::NoHandle: return DownloadCode::NoHandle;
        case OpenCode::BadAddress: return DownloadCode::BadAddress;
        case OpenCode::NotSetUp:
        case OpenCode::HeaderRefused: return DownloadCode::NotSetUp;
        case OpenCode::NotSent: return DownloadCode::NotSent;
    }
    return DownloadCode::NotSent;
}

// NotApplied for a reason the restore named (kNotAppliedBase plus its negative RestoreCode), so
// that the flows can say why; AppliedRefusal reads it back.
constexpr DownloadCode NotAppliedFor(RestoreCode code) {
    return code == RestoreCode::Done ? DownloadCode::NotApplied
                                     : static_cast<DownloadCode>(kNotAppliedBase + static_cast<int>(code));
}
// The restore's code when `code` came from NotAppliedFor, else nothing.
constexpr std::optional<RestoreCode> AppliedRefusal(DownloadCode code) {
    const int n = static_cast<int>(code) - kNotAppliedBase;
    if (n >= 0 || n <= -1000) return std::nullopt;
    return static_cast<RestoreCode>(n);
}

}  // namespace parlo
