#pragma once
// The endpoints of the bundled service, apart from the HTTP connection that carries them
// (service/Server.h): each takes the parts of a request it needs and gives back its reply.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/Form.h"
#include "service/LoginThrottle.h"
#include "service/MemberStore.h"
#include "service/MultipartReader.h"
#include "service/UploadSink.h"

namespace parlo::service {

struct ServiceConfig {
    std::filesystem::path dataDir;
    std::string clientCode;
    std::optional<int> uploadLimitMb;  // unset: MAX_UPLOAD_LIMIT of DIR/settings.txt, else 200
    uint64_t capacityMb = 10240;
    // Bytes of all uploads under way at once, in MB; an upload that would pass it gets 503.
    uint64_t unfinishedUploadsMb = 2048;
    ThrottleRules loginRules{};
};

inline constexpr int kDefaultUploadLimitMb = 200;
inline constexpr const char* kTextType = "text/plain; charset=utf-8";
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
// A form body (login, account queries) is read up to this size; past it the reply is 413.
inline constexpr size_t kMaxFormBody = 64 * 1024;

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType;  // empty: no Content-Type
    bool close = false;       // the connection ends after this reply
    std::vector<std::pair<std::string, std::string>> headers;
};

// A stored archive opened for a download, or the status that answers instead (404, 304).
struct ArchiveFile {
    int status = 404;
    int fd = -1;  // owned: closed by the destructor
    uint64_t size = 0;
    std::string etag, lastModified;

    ArchiveFile() = default;
    ArchiveFile(ArchiveFile&& other) noexcept { *this = std::move(other); }
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ~ArchiveFile();
};

struct LoginAttempt {
    std::string code, id, password, address;
    std::chrono::milliseconds delay{0};  // to wait before FinishLogin
};

class Service;

// One upload's body on its way into the member's folder. Destroyed before Finish (a client that
// went away or was too slow), it leaves nothing behind.
class UploadJob {
public:
    UploadJob(Service& service, std::string id, std::string boundary, uint64_t limitBytes, uint64_t reserved);
    ~UploadJob();
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;

    // Takes the next piece of the body; false when the rest need not be read (the reply is then
    // Finish's, and the connection must close).
    bool Feed(const char* data, size_t size);
    // The reply once the body ended (`complete`) or broke off; commits a good upload (fsync,
    // rename: blocks).
    Reply Finish(bool complete);

private:
    Reply Conclude(bool complete);

    Service& service_;
    std::string id_;
    uint64_t cap_;
    uint64_t received_ = 0, reserved_;
    int failStatus_ = 0;
    UploadSink sink_;
    MultipartReader parser_;
};

class Service {
public:
    explicit Service(ServiceConfig config);

    int UploadLimitMb() const;
    MemberStore& members() { return store_; }

    // A GET of one of the fixed pages; nothing when `path` names none.
    std::optional<Reply> Page(std::string_view path, const Params& query) const;
    Reply Account(std::string_view body);
    // The login in two steps, so that the wait of a throttled attempt holds no thread.
    LoginAttempt BeginLogin(std::string_view body, const std::string& address);
    Reply FinishLogin(const LoginAttempt& attempt);  // slow: the password hash
    // GET of an archive; 304 when the client's copy (by ETag or date) is current.
    ArchiveFile OpenArchive(const std::string& id, const std::string& name, std::string_view ifNoneMatch,
                            std::string_view ifModifiedSince) const;

    struct UploadStart {
        std::unique_ptr<UploadJob> job;  // null: `refusal` answers
        Reply refusal;
        bool readBodyFirst = false;  // the refusal comes after the body (403, 400), not at once
    };
    // Before the body: the member, the type, the announced length and the bound on unfinished uploads.
    UploadStart StartUpload(const Params& query, std::string_view contentType, std::optional<uint64_t> contentLength);

    // Unfinished-upload bytes: false when `bytes` more would pass the bound.
    bool Reserve(uint64_t bytes);
    void Release(uint64_t bytes);

private:
    Reply Settings() const;
    // UploadLimitMb() in bytes; read once per request.
    uint64_t UploadLimitBytes() const;

    ServiceConfig config_;
    MemberStore store_;
    LoginThrottle throttle_;
    std::atomic<uint64_t> unfinished_{0};
    uint64_t unfinishedBound_;
};

}  // namespace parlo::service
