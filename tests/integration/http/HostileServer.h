#pragma once
// A loopback HTTP server for tests whose answer is a function of the request: it may write in
// pieces, wait between them, send without end or stop half-way, so that tests can play a
// trickling, endless or half-answering service. Each connection has its own thread; Stop (and
// the destructor) ends every connection at once, so no test waits for a script to run out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlo::test {

class HostileServer {
public:
    // One connection, as the handler sees it.
    class Conn {
    public:
        Conn(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
        const std::string& head() const { return head_; }
        // The request's path (without the query) and its body (read when the handler asks).
        std::string Path() const {
            const size_t sp = head_.find(' ');
            const size_t end = head_.find_first_of(" ?", sp + 1);
            return sp == std::string::npos ? std::string() : head_.substr(sp + 1, end - sp - 1);
        }
        std::string ReadBody() {
            std::string body = std::move(early_);
            const size_t want = ContentLength();
            char buf[65536];
            while (body.size() < want && !stopping_) {
                const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, want - body.size()), 0);
                if (n <= 0) break;
                body.append(buf, static_cast<size_t>(n));
            }
            return body;
        }
        bool Send(std::string_view bytes) {
            while (!bytes.empty() && !stopping_) {
                const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                bytes.remove_prefix(static_cast<size_t>(n));
            }
            return bytes.empty();
        }
        // One byte every `gap`, until the bytes or the server run out.
        bool Trickle(std::string_view bytes, std::chrono::milliseconds gap) {
            for (char c : bytes) {
                if (!Send(std::string_view(&c, 1)) || !Wait(gap)) return false;
            }
            return true;
        }
        // Sleeps in small steps; false once the server stops.
        bool Wait(std::chrono::milliseconds span) {
            const auto end = std::chrono::steady_clock::now() + span;
            while (!stopping_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !stopping_;
        }

    private:
        friend class HostileServer;
        size_t ContentLength() const {
            std::string lower = head_;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            const size_t at = lower.find("\r\ncontent-length:");
            return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        }
        bool ReadHead() {
            char buf[4096];
            while (head_.find("\r\n\r\n") == std::string::npos && !stopping_) {
                const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
                if (n <= 0) return false;
                head_.append(buf, static_cast<size_t>(n));
            }
            const size_t end = head_.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            early_ = head_.substr(end + 4);
            head_.resize(end + 4);
            return true;
        }
        int fd_;
        const std::atomic<bool>& stopping_;
        std::string head_, early_;
    };
    using Handler = std::function<void(Conn&)>;

    explicit HostileServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~HostileServer() { Stop(); }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The paths asked for so far, in order.
    std::vector<std::string> Paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

    void Stop() {
        if (stopping_.exchange(true)) return;
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : workers_) t.join();
        ::close(listen_);
    }

private:
    void Accept() {
        while (!stopping_) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        Conn conn(fd, stopping_);
        if (conn.ReadHead()) {
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(conn.Path());
            }
            handler_(conn);
        }
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    Handler handler_;
    std::atomic<bool> stopping_{false};
    int listen_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::string> paths_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// The head of a reply: the status line, the length when there is one, the blank line.
inline std::string ReplyHead(int status, long long length = -1) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "\r\n";
}

}  // namespace parlo::test
