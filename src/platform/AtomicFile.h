#pragma once
// Replacing a small file so that a reader, a kill or a power cut finds either the old content or
// the new one, never a mix: a temporary file beside it, synced, renamed over it, the folder synced.
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace parlo {

enum class AtomicWriteCode { Done = 0, Failed = -1 };

// The temporary file is "<path>.tmp-XXXXXX" (removed on failure; one left by a kill is only
// ever a stale copy, never the file itself). `mode` is the new file's permission bits.
Result<AtomicWriteCode> WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0600);

}  // namespace parlo
