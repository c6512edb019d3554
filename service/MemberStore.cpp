/*
 * Keeps each member in a folder of its own: a text record, the last upload time and the archives.
 * Add() checks the input and writes the record as key=value lines, which Find() parses back; the
 * archive methods only look at or remove files in the same folder. Nothing is cached, so each call
 * sees the disk as it is. Add() takes the member's lock itself, while SetLastUpload() and
 * RemoveArchives() leave that to the caller.
 */
#include "service/MemberStore.h"

#include <sstream>
#include <system_error>

#include "service/FileUtil.h"
#include "service/Log.h"

namespace parlo::service {
namespace {

bool HasControlBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A missing or unreadable file counts as 0 bytes, so callers need no check for existence first.
uint64_t SizeOf(const std::filesystem::path& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

MemberStore::MemberStore(std::filesystem::path dataDir) : membersDir_(std::move(dataDir) / "members") {
    std::filesystem::create_directories(membersDir_);
}

std::string MemberStore::CheckId(const std::string& id) {
    if (id.empty()) return "the id is empty";
    if (id.size() > 64) return "the id is longer than 64 bytes";
    // The record holds one field per line, so a line break in an id or name would add a field of
    // its own, such as a second hash.
    if (HasControlBytes(id)) return "the id contains control characters";
    // The client puts the id into URL paths and form bodies.
    if (id.find_first_of("/\\ ") != std::string::npos) return "the id contains a space, \"/\" or \"\\\"";
    return {};
}

std::string MemberStore::CheckDisplayName(const std::string& name) {
    // The client reads no more than this of the name from the login reply.
    if (name.size() > protocol::kLoginTextLimit)
        return "the display name is longer than " + std::to_string(protocol::kLoginTextLimit) + " bytes";
    if (HasControlBytes(name)) return "the display name contains control characters";
    return {};
}

// Hashing gives a name of 64 hex digits whatever bytes the id has. The id cannot be read back from
// it, which is why the record stores the id too.
std::filesystem::path MemberStore::MemberFolder(const std::string& id) const { return membersDir_ / Sha256Hex(id); }

std::optional<Member> MemberStore::Find(const std::string& id) const {
    if (id.empty()) return std::nullopt;
    std::string text, error;
    const FileRead read = ReadWholeFile(MemberFolder(id) / "member.txt", text, error);
    if (read == FileRead::Failed) WriteLogLine("parlo-service: " + error);
    // A missing record is the normal case of an unknown id and is not logged; a failed read is
    // logged above, but the caller gets nothing either way.
    if (read != FileRead::Read) return std::nullopt;
    Member m;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Cut at the first "=" only, so a display name such as "a=b" comes back whole. Keys not
        // listed below, such as kdf, are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "id")
            m.id = value;
        else if (key == "name")
            m.displayName = value;
        else if (key == "salt")
            m.password.salt = value;
        else if (key == "iterations")
            m.password.iterations = std::atoi(value.c_str());
        else if (key == "hash")
            m.password.hash = value;
    }
    // A hash collision or a damaged record must not let one member stand in for another.
    if (m.id != id) return std::nullopt;
    return m;
}

bool MemberStore::Add(const std::string& id, const std::string& displayName, const std::string& password,
                      std::string& error) {
    if (error = CheckId(id); !error.empty()) return false;
    if (error = CheckDisplayName(displayName); !error.empty()) return false;
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    // Held from the check for an existing record to the write, so that two calls for the same id
    // cannot both find it free. The mutex is not recursive: a caller already holding LockFor(id)
    // would block here.
    std::lock_guard lock(LockFor(id));
    auto folder = MemberFolder(id);
    if (std::filesystem::exists(folder / "member.txt")) {
        error = "a member with this id exists already";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The slow hash comes after the cheap checks, so a taken id does not cost it.
    PasswordHash hash = HashPassword(password);
    std::string record = "id=" + id + "\nname=" + displayName +
                         "\nkdf=pbkdf2-hmac-sha256\niterations=" + std::to_string(hash.iterations) +
                         "\nsalt=" + hash.salt + "\nhash=" + hash.hash + "\n";
    // A failure to create the folder is reported here together with a failed write.
    if (ec || !WriteFileAtomically(folder / "member.txt", record, 0600)) {
        error = "cannot write the member record in " + folder.string();
        return false;
    }
    return true;
}

ArchiveSizes MemberStore::Sizes(const std::string& id) const {
    auto folder = MemberFolder(id);
    ArchiveSizes s{};
    // Index i means the same archive here and in protocol::kArchives, so the order of that table
    // fixes the order of the result.
    for (size_t i = 0; i < s.size(); ++i) s[i] = SizeOf(folder / protocol::kArchives[i].archiveName);
    return s;
}

std::optional<std::time_t> MemberStore::LastUpload(const std::string& id) const {
    std::string text, error;
    const FileRead read = ReadWholeFile(MemberFolder(id) / "last_upload", text, error);
    if (read == FileRead::Failed) WriteLogLine("parlo-service: " + error);
    if (read != FileRead::Read || text.empty()) return std::nullopt;
    return static_cast<std::time_t>(std::atoll(text.c_str()));
}

bool MemberStore::SetLastUpload(const std::string& id, std::time_t when) {
    return WriteFileAtomically(MemberFolder(id) / "last_upload", std::to_string(static_cast<long long>(when)) + "\n");
}

bool MemberStore::RemoveArchives(const std::string& id) {
    auto folder = MemberFolder(id);
    bool ok = true;
    std::error_code ec;
    for (const protocol::ArchiveNames& a : protocol::kArchives) {
        // Removing a file that is not there is no error, so a member without archives succeeds.
        // Each call resets ec, so ok remembers an earlier failure while the loop goes on to the
        // remaining files.
        std::filesystem::remove(folder / a.archiveName, ec);
        if (ec) ok = false;
    }
    std::filesystem::remove(folder / "last_upload", ec);
    return ok && !ec;
}

uint64_t MemberStore::StoredBytes() const {
    uint64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(membersDir_, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        for (const protocol::ArchiveNames& a : protocol::kArchives) total += SizeOf(it->path() / a.archiveName);
    }
    return total;
}

std::mutex& MemberStore::LockFor(const std::string& id) {
    std::lock_guard lock(locksMutex_);
    // The map holds pointers, and no entry is ever removed, so the returned reference stays valid
    // after locksMutex_ is released and while other ids are added.
    auto& slot = locks_[id];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace parlo::service
