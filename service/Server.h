#pragma once
// The HTTP and HTTPS side of the service: event-driven connections (Boost.Beast over Boost.Asio)
// on a few threads, with deadlines per request rather than per byte, keep-alive, and the slow
// steps (password hashes, the fsync of an upload, directory scans) on a separate small pool.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/Service.h"

namespace parlo::service {

struct ServerOptions {
    // A TLS handshake, and a request's head from its first byte, must be done within these.
    std::chrono::milliseconds handshakeDeadline{5000};
    std::chrono::milliseconds headDeadline{5000};
    // A new or kept-alive connection that sends nothing for this long is closed.
    std::chrono::milliseconds idleTimeout{5000};
    // A body must bring `minBodyRate` bytes a second over every window (or be finished).
    uint64_t minBodyRate = 64 * 1024;
    std::chrono::milliseconds rateWindow{5000};
    // A reply that moves no byte for this long is given up.
    std::chrono::milliseconds writeIdle{30000};
    int ioThreads = 4;
    int workThreads = 4;
};

class Server {
public:
    Server(Service& service, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The HTTPS port's certificate chain and key, as PEM texts; false with `error`.
    bool UseCertificate(const std::string& certPem, const std::string& keyPem, std::string& error);
    // Binds and listens; returns the port (port 0: a free one), or -1 with `error`.
    int Listen(const std::string& host, int port, bool secure, std::string& error);
    // Serves until SIGINT or SIGTERM, then finishes the requests under way and returns.
    // `onSignal` gets the signal's name as it arrives.
    void Run(const std::function<void(const char*)>& onSignal);

    struct Impl;  // the connections see it; nothing outside Server.cpp can

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlo::service
