#pragma once
// TLS for the raw test server: a self-signed certificate for 127.0.0.1 made at run time, and the
// server side of the handshake over an accepted socket.
#include <filesystem>
#include <functional>
#include <memory>

#include "support/RawHttpServer.h"

namespace parlo::test {

class TestTls {
public:
    // Makes a key and a certificate (CN and IP SAN 127.0.0.1); writes the certificate as PEM
    // to `certFile`, to be trusted through the CA file setting.
    explicit TestTls(const std::filesystem::path& certFile);
    ~TestTls();
    TestTls(const TestTls&) = delete;
    TestTls& operator=(const TestTls&) = delete;

    // For RawHttpServer::UseStreams.
    std::function<std::unique_ptr<RawStream>(int fd)> Streams();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace parlo::test
