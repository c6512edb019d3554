#pragma once
// A small HTTP(S) client for the service tests, on libcurl: each call is one request on a
// connection of its own, and nothing (no proxy, no redirect) stands between it and the service.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

struct HttpReply {
    int status = 0;
    std::string body;
    std::string headers;  // the reply's head as it came
    // The value of the first header with this name (case-insensitive), or empty.
    std::string Header(const std::string& name) const;
};

class TestHttp {
public:
    // Plain HTTP to 127.0.0.1:port; with `caFile`, HTTPS verified against it.
    explicit TestHttp(int port, std::string caFile = {}) : port_(port), caFile_(std::move(caFile)) {}
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Nothing when no reply came (no connection, a reset, the time-out).
    std::optional<HttpReply> Get(const std::string& path, const std::vector<std::string>& headers = {}) const;
    std::optional<HttpReply> Post(const std::string& path, const std::string& body, const std::string& type) const;

private:
    std::optional<HttpReply> Perform(const std::string& path, const std::string* body, const std::string& type,
                                     const std::vector<std::string>& headers) const;
    int port_;
    std::string caFile_;
    std::chrono::milliseconds timeout_{60000};
};

}  // namespace parlo::test
