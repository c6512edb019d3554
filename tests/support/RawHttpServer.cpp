/*
 * Plays scripted HTTP exchanges over loopback sockets. Start launches an accept thread, which
 * reserves a record slot for each connection it takes and hands it, with a copy of the current
 * script, to a new worker thread. The worker reads the request, lets the optional callback adjust
 * the script, stores the record and sends the reply in pieces that follow the stall and send
 * limits. One mutex guards the script, callbacks, records, open descriptors and stop flag; one
 * condition variable wakes both waiting tests and stalled workers. Stop shuts the sockets down,
 * then joins the acceptor before the workers.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/AsciiCase.h"

namespace parlo::test {

namespace {

class SocketStream : public RawStream {
public:
    explicit SocketStream(int fd) : fd_(fd) {}
    long Read(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = recv(fd_, buffer, size, 0);
            // Only an interrupted call is retried; 0 (end of stream) and other errors go back to
            // the caller.
            if (n >= 0 || errno != EINTR) return static_cast<long>(n);
        }
    }
    long Write(const char* data, size_t size) override {
        for (;;) {
            const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) return static_cast<long>(n);
        }
    }

private:
    // Borrowed: Serve closes the descriptor after the stream is gone.
    int fd_;
};

std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

std::string RawRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RawRequest::HeaderLines() const {
    std::vector<std::string> lines;
    // Starting at the first CR LF skips the request line. An empty line ends the list, and a last
    // line cut off before its CR LF is left out.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        const size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        lines.push_back(head.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

std::optional<std::string> RawRequest::Header(std::string_view name) const {
    for (const auto& line : HeaderLines()) {
        const auto colon = line.find(':');
        // A line without a colon cannot match and is passed over.
        if (colon != std::string::npos && EqualNoCase(std::string_view(line).substr(0, colon), name))
            return Trim(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

RawHttpServer::RawHttpServer() = default;

RawHttpServer::RawHttpServer(Script script) : script_(std::move(script)) {}

RawHttpServer::~RawHttpServer() { Stop(); }

void RawHttpServer::Set(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void RawHttpServer::Reply(std::string bytes) {
    Script script;
    script.reply = std::move(bytes);
    Set(std::move(script));
}

void RawHttpServer::OnRequest(std::function<void(const RawRequest&, Script&)> decide) {
    std::lock_guard lock(mutex_);
    decide_ = std::move(decide);
}

void RawHttpServer::UseStreams(std::function<std::unique_ptr<RawStream>(int fd)> wrap) {
    std::lock_guard lock(mutex_);
    wrap_ = std::move(wrap);
}

void RawHttpServer::Start() {
    // A client that goes away while the server writes must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("RawHttpServer: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listenFd_);
        // With -1 here, a later Stop or the destructor returns at once.
        listenFd_ = -1;
        throw std::runtime_error("RawHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void RawHttpServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (listenFd_ < 0 || stopping_) return;
        // Set under the same lock that AcceptLoop takes after each accept: a new connection is
        // either already in openFds_ and shut down below, or sees the flag and is closed there.
        stopping_ = true;
        // Shutting the sockets down wakes every thread blocked in accept, recv or send.
        shutdown(listenFd_, SHUT_RDWR);
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    // The mutex is free again by now, because the acceptor and the workers need it to finish. The
    // acceptor goes first: it alone adds to workers_, so the loop below can walk the vector
    // without a lock.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    // Closed only after the acceptor has ended, so accept4 never runs on a descriptor number that
    // was given out again.
    close(listenFd_);
    listenFd_ = -1;
}

void RawHttpServer::AcceptLoop() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) close(fd);
            return;
        }
        if (fd < 0) {
            // These errors concern one call or one client, so the listener goes on; other errors
            // end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        openFds_.push_back(fd);
        // The slot is taken at accept time and stays empty until Serve fills it. This keeps
        // records in accept order even when a later connection finishes first.
        requests_.emplace_back();
        // The worker gets the slot's index, not a reference, since requests_ may reallocate as it
        // grows. The script is copied, so a later Set does not touch this connection.
        workers_.emplace_back([this, fd, slot = requests_.size() - 1, script = script_] { Serve(fd, slot, script); });
    }
}

bool RawHttpServer::Pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    // True when the whole span passed, false when Stop cut it short. Notifications for recorded
    // requests only recheck the predicate.
    return !changed_.wait_for(lock, span, [this] { return stopping_; });
}

void RawHttpServer::Serve(int fd, size_t slot, Script script) {
    std::function<std::unique_ptr<RawStream>(int)> wrap;
    std::function<void(const RawRequest&, Script&)> decide;
    {
        // Copied so that both callbacks run without the mutex; a callback may then call Set or
        // Requests without deadlock.
        std::lock_guard lock(mutex_);
        wrap = wrap_;
        decide = decide_;
    }
    std::unique_ptr<RawStream> stream = wrap ? wrap(fd) : std::make_unique<SocketStream>(fd);

    RawRequest request;
    size_t got = 0;
    if (stream) {
        std::vector<char> buffer(64 * 1024);
        auto readSome = [&](size_t want) -> long {
            // got never exceeds readLimit, so the subtraction cannot wrap. With a limit of 10 and
            // 4 bytes read, the next read asks for at most 6; at the limit the result is 0, which
            // callers treat like the end of the stream.
            want = std::min({want, buffer.size(), script.readLimit - got});
            if (want == 0) return 0;
            const long n = stream->Read(buffer.data(), want);
            if (n > 0) got += static_cast<size_t>(n);
            return n;
        };

        std::string data;
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const long n = readSome(buffer.size());
            if (n <= 0) break;
            data.append(buffer.data(), static_cast<size_t>(n));
            // The whole text is searched again because the blank line may be split between two
            // reads.
            headEnd = data.find("\r\n\r\n");
        }
        if (headEnd == std::string::npos) {
            request.head = data;
        } else {
            request.head = data.substr(0, headEnd + 4);
            size_t length = 0;
            // Without this header, or with a value that is not a number, the length stays 0 and
            // the request is complete after its head.
            if (auto value = request.Header("Content-Length")) length = std::strtoull(value->c_str(), nullptr, 10);
            auto addBody = [&](const char* bytes, size_t n) {
                // Bytes beyond Content-Length are dropped, which also keeps bodyBytes from passing
                // length.
                n = std::min(n, length - request.bodyBytes);
                if (script.keepBody) request.body.append(bytes, n);
                request.bodyBytes += n;
            };
            // The read that completed the head may already hold body bytes. If Content-Length is 5
            // and 3 body bytes came along, the loop below asks for the other 2.
            addBody(data.data() + headEnd + 4, data.size() - headEnd - 4);
            while (request.bodyBytes < length) {
                const long n = readSome(length - request.bodyBytes);
                if (n <= 0) break;
                addBody(buffer.data(), static_cast<size_t>(n));
            }
            request.complete = request.bodyBytes == length;
        }
    }
    // Runs before the record is stored, so a callback that calls Requests does not find its own
    // request there yet.
    if (got > 0 && decide) decide(request, script);
    if (got > 0) {
        std::lock_guard lock(mutex_);
        requests_[slot] = std::move(request);
    }
    changed_.notify_all();

    if (stream) {
        // Worked out after the callback, which may have replaced the reply or its limits.
        const size_t limit = std::min(script.sendLimit, script.reply.size());
        size_t sent = 0;
        bool stalled = false;
        for (;;) {
            // Tested before the limit, so a stall placed exactly at the end, or at 0 with an empty
            // reply, still delays the close. A stallAt beyond the limit is never reached.
            if (!stalled && script.stallAt != kAll && sent >= script.stallAt) {
                stalled = true;
                if (!Pause(script.stallFor)) break;
            }
            if (sent >= limit) break;
            size_t chunk = limit - sent;
            // Cuts the write so that it ends at the stall point: for a 12-byte reply and stallAt
            // 5, at most 5 bytes go out before the pause and the other 7 after it.
            if (!stalled && script.stallAt != kAll) chunk = std::min(chunk, script.stallAt - sent);
            const long n = stream->Write(script.reply.data() + sent, chunk);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    // Destroyed while the descriptor is still open, so a wrapper can use the socket in its
    // destructor.
    stream.reset();

    std::lock_guard lock(mutex_);
    // Removed and closed under one lock; otherwise Stop could shut down a number that already
    // belongs to another socket.
    openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
    close(fd);
}

std::vector<RawRequest> RawHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    std::vector<RawRequest> done;
    for (const auto& request : requests_) {
        if (request) done.push_back(*request);
    }
    return done;
}

bool RawHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Counts filled slots only; Serve notifies after filling one.
        return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                 [](const auto& r) { return r.has_value(); })) >= count;
    });
}

size_t RawHttpServer::Connections() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

RefusedPort::RefusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("RefusedPort: cannot bind on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() {
    if (fd_ >= 0) close(fd_);
}

std::string RawHttpServer::Response(int status, const std::string& body, bool withLength,
                                    const std::string& extraHeaders) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (withLength) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The reply announces the close because the server handles one request per connection.
    reply += "Connection: close\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

}  // namespace parlo::test
