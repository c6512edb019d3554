#pragma once
// A TCP relay on 127.0.0.1 in front of a real server: counts the connections a client opens and
// can hold back the server's replies or drop a kept connection, so that tests see which requests
// shared a connection, can make a transfer stall and can play a server that closed an idle
// connection just as the client sent on it. A connection ends on both sides once either side
// ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace parlo::test {

class CountingRelay {
public:
    explicit CountingRelay(int targetPort) : target_(targetPort) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(0);
        socklen_t size = sizeof addr;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_, 64) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("relay: no listening socket");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~CountingRelay() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : pumps_) t.join();
        close(listen_);
    }
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connections accepted so far.
    int Connections() const { return accepted_.load(); }
    // While held, nothing the server sends is passed on (requests still are).
    void Hold(bool held) { held_ = held; }
    // The connections open now are closed, unanswered, when the client next sends on them.
    void DropOnNextSend() { dropUpTo_ = accepted_.load(); }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    void Accept() {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int number = ++accepted_;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in addr = Loopback(target_);
            if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
                if (server >= 0) close(server);
                close(client);
                continue;
            }
            std::lock_guard lock(mutex_);
            pumps_.emplace_back([this, client, server, number] { Pump(client, server, number); });
        }
    }

    // Moves bytes both ways until one side ends or the relay stops.
    void Pump(int client, int server, int number) {
        char buffer[65536];
        bool open = true;
        while (open && !stopping_) {
            const bool held = held_;
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, held ? 1 : 2, 50) <= 0) continue;
            for (int i = 0; i < (held ? 1 : 2) && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = p[i].fd, to = i == 0 ? server : client;
                const ssize_t n = recv(from, buffer, sizeof buffer, 0);
                open = n > 0 && !(i == 0 && number <= dropUpTo_) && SendAll(to, buffer, static_cast<size_t>(n));
            }
        }
        close(client);
        close(server);
    }

    static bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int target_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> held_{false};
    std::atomic<int> dropUpTo_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace parlo::test
