#pragma once
// The endpoints of the bundled service, installed on an httplib server.
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "service/MemberStore.h"

namespace parlo::service {

struct ServiceConfig {
    std::filesystem::path dataDir;
    std::string clientCode;
    std::optional<int> uploadLimitMb;  // unset: MAX_UPLOAD_LIMIT of DIR/settings.txt, else 200
    uint64_t capacityMb = 10240;
};

inline constexpr int kDefaultUploadLimitMb = 200;

class Service {
public:
    explicit Service(ServiceConfig config);

    // Every endpoint on `server`; the member login only when `secure`.
    void Install(httplib::Server& server, bool secure);

    int UploadLimitMb() const;
    MemberStore& members() { return store_; }

private:
    void Settings(const httplib::Request& req, httplib::Response& res);
    void Login(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void Account(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void Download(const httplib::Request& req, httplib::Response& res);
    // UploadLimitMb() in bytes; read once per request.
    uint64_t UploadLimitBytes() const;
    // The status an upload gets before its body is read (403, 400, 413), or 0.
    int UploadRefusal(const httplib::Request& req, uint64_t limitBytes) const;

    ServiceConfig config_;
    MemberStore store_;
};

}  // namespace parlo::service
