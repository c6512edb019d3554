/*
 * Reads small files whole, up to 4 MiB, and clears leftover upload files from the member folders
 * one level down.
 */
#include "service/FileUtil.h"

#include <system_error>

namespace parlo::service {

FileRead ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& error) {
    // Archives never pass through here; settings pages and member records are small.
    const Result<ReadCode> r = ReadOutsideFile(path.string(), out, ReadLimits{.maxBytes = 4u << 20});
    if (r.Is(ReadCode::Done)) return FileRead::Read;
    // Drops whatever a failed read may have left, so out holds text only after Read. A missing
    // file leaves error untouched.
    out.clear();
    if (r.Is(ReadCode::Missing)) return FileRead::Missing;
    error = "cannot read " + path.string() + (r.cause.empty() ? std::string() : ": " + r.cause);
    return FileRead::Failed;
}

size_t RemoveStaleUploads(const std::filesystem::path& membersDir) {
    size_t removed = 0;
    std::error_code ec;
    for (auto member = std::filesystem::directory_iterator(membersDir, ec);
         !ec && member != std::filesystem::directory_iterator(); member.increment(ec)) {
        // Kept apart from ec, so a member folder that cannot be listed is passed over and the
        // outer loop goes on.
        std::error_code inner;
        if (!member->is_directory(inner)) continue;
        for (auto f = std::filesystem::directory_iterator(member->path(), inner);
             !inner && f != std::filesystem::directory_iterator(); f.increment(inner)) {
            // Searching at position 0 only makes rfind a prefix test.
            if (f->path().filename().string().rfind(".incoming-", 0) != 0) continue;
            std::error_code gone;
            if (std::filesystem::remove(f->path(), gone)) ++removed;
        }
    }
    return removed;
}

}  // namespace parlo::service
