#pragma once
// Members and their stored archives below the data folder.
//
// DATA/members/<SHA-256 of the id, hex>/ holds member.txt (id, display name, password hash),
// last_upload (seconds since the epoch) and the archives under their archive names. The folder
// name is derived from the id, so no id can reach outside the data folder.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/Protocol.h"
#include "service/PasswordHash.h"

namespace parlo::service {

struct Member {
    std::string id;
    std::string displayName;
    PasswordHash password;
};

// Bytes of each stored archive, in the order of protocol::kArchives; 0 for one not stored.
using ArchiveSizes = std::array<uint64_t, protocol::kArchives.size()>;

class MemberStore {
public:
    explicit MemberStore(std::filesystem::path dataDir);

    // Why an id or display name cannot be used, or empty when it can.
    static std::string CheckId(const std::string& id);
    static std::string CheckDisplayName(const std::string& name);

    std::filesystem::path MemberFolder(const std::string& id) const;
    const std::filesystem::path& MembersDir() const { return membersDir_; }
    std::optional<Member> Find(const std::string& id) const;
    // Creates the member; false with `error` set when the id is taken or unusable.
    bool Add(const std::string& id, const std::string& displayName, const std::string& password, std::string& error);

    ArchiveSizes Sizes(const std::string& id) const;
    std::optional<std::time_t> LastUpload(const std::string& id) const;
    bool SetLastUpload(const std::string& id, std::time_t when);
    // Removes the member's archives and last upload time; the member stays.
    bool RemoveArchives(const std::string& id);
    // Bytes of all archives of all members.
    uint64_t StoredBytes() const;

    // Held while a member's archives or upload time change; one per member, so that members
    // never wait for each other.
    std::mutex& LockFor(const std::string& id);

private:
    std::filesystem::path membersDir_;
    std::mutex locksMutex_;
    std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

}  // namespace parlo::service
