#pragma once
// The one way a file is replaced: a temporary file beside it, written and synced, renamed over it,
// and the folder synced, so that after a crash readers see the old content or the new, never a mix.
#include <string>

namespace parlo {

// `mode` is the new file's permission. Returns false (errno set) when any step fails; the
// temporary file is then gone and the old file untouched.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0644);

}  // namespace parlo
