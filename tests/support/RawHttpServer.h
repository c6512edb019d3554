#pragma once
// A raw HTTP server for tests: listens on 127.0.0.1 on a free port, records every request byte
// for byte and answers with scripted raw bytes, so that tests see exactly what a client put on
// the wire and can play a broken, silent or hostile server.
//
//   parlo::test::RawHttpServer server;
//   server.Reply(RawHttpServer::Response(200, "hello"));
//   server.Start();
//   ... client talks to server.host() / server.Url("/path") ...
//   auto requests = server.Requests();   // requests[0].head, requests[0].body
//
// Each connection is served on its own thread: read the request (head up to the blank line, then
// a body of Content-Length bytes), record it, play the script's reply, close the connection.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlo::test {

// One request as it arrived.
struct RawRequest {
    std::string head;       // request line and header lines, each with its CR LF, and the blank line
    std::string body;       // the body bytes read (all of them unless Script::keepBody is false)
    size_t bodyBytes = 0;   // body bytes received, kept or not
    bool complete = false;  // head and the whole Content-Length body arrived

    std::string RequestLine() const;               // without CR LF
    std::vector<std::string> HeaderLines() const;  // in order, without CR LF
    // The value of the first header with this name (case-insensitive), spaces trimmed.
    std::optional<std::string> Header(std::string_view name) const;
};

// A connection's byte stream; the default is the plain socket. Tests plug in TLS this way.
class RawStream {
public:
    virtual ~RawStream() = default;
    // Like recv/send: bytes moved, 0 at the end of the stream, negative on failure.
    virtual long Read(char* buffer, size_t size) = 0;
    virtual long Write(const char* data, size_t size) = 0;
};

class RawHttpServer {
public:
    static constexpr size_t kAll = static_cast<size_t>(-1);

    // What the server does on every connection, in this order.
    struct Script {
        // 1. Read the request, but at most this many bytes of it; after that stop reading
        //    (unread bytes make the close below a reset).
        size_t readLimit = kAll;
        // Keep the body bytes in RawRequest::body; false only counts them (for large bodies).
        bool keepBody = true;
        // 2. Send nothing for `stallFor` once `stallAt` bytes of the reply have gone out
        //    (0: before the first byte).
        size_t stallAt = kAll;
        std::chrono::milliseconds stallFor{0};
        // 3. Send the reply bytes, but only the first `sendLimit` of them.
        std::string reply{};
        size_t sendLimit = kAll;
        // 4. Close the connection.
    };

    RawHttpServer();
    explicit RawHttpServer(Script script);
    ~RawHttpServer();  // stops the server
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // Sets the script for connections accepted from now on.
    void Set(Script script);
    // Shorthand: reply with these bytes, everything else as in a default Script.
    void Reply(std::string bytes);
    // Called on the connection's thread once its request was read, before the reply: may
    // change the reply part of the script (stallAt, stallFor, reply, sendLimit), for example to
    // answer by path or to fail only the second request.
    void OnRequest(std::function<void(const RawRequest&, Script&)> decide);
    // Wraps every accepted socket (for example in TLS); a null result drops the connection
    // without recording a request.
    void UseStreams(std::function<std::unique_ptr<RawStream>(int fd)> wrap);

    // Starts listening; throws std::runtime_error when no socket can be had.
    void Start();
    // Ends every connection and the listener; waits for the threads.
    void Stop();

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://" + host() + path;
    }

    // The requests recorded so far, in the order their connections were accepted. A connection
    // that sent nothing (or whose TLS handshake failed) counts in Connections() only.
    std::vector<RawRequest> Requests() const;
    // Waits until `count` requests were recorded; false on time-out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    size_t Connections() const;

    // A complete reply: status line, Content-Length (unless `withLength` is false), any
    // `extraHeaders` (each ending in CR LF), the blank line, then the body.
    static std::string Response(int status, const std::string& body, bool withLength = true,
                                const std::string& extraHeaders = "");

private:
    void AcceptLoop();
    void Serve(int fd, size_t slot, Script script);
    bool Pause(std::chrono::milliseconds span);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    std::function<std::unique_ptr<RawStream>(int)> wrap_;
    std::function<void(const RawRequest&, Script&)> decide_;
    std::vector<std::optional<RawRequest>> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    bool stopping_ = false;
};

// A port on 127.0.0.1 that refuses every connection while this object lives: bound but never
// listening, so no other server can take it over during the test.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace parlo::test
