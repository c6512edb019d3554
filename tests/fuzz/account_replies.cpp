// The three account replies: usage, free space and remove-all; the input is the reply to each.
// Checks: usage is read exactly when the reply begins with "+OK", and refused exactly after
// "-ERR"; free space is refused unless "+OK" starts the reply; remove-all counts as done only
// after a "+OK". The remove-all reply goes through the HTTP layer
// from a loopback server, so the reading of reply bodies is fuzzed as well.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"
#include "net/Http.h"

using namespace parlo::fuzz;

namespace {

// Answers every request on 127.0.0.1 with the current reply as the body, one connection at a time.
class ReplyServer {
public:
    ReplyServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        Check(fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0 &&
                  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0,
              "loopback server");
        host_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        std::thread([this] { Serve(); }).detach();  // lives as long as the process
    }
    const std::string& host() const { return host_; }
    void Set(std::string body) {
        std::lock_guard l(m_);
        body_ = std::move(body);
    }

private:
    void Serve() {
        for (;;) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ReadRequest(c);
            std::string out;
            {
                std::lock_guard l(m_);
                out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                      "\r\nConnection: close\r\n\r\n" + body_;
            }
            for (size_t at = 0; at < out.size();) {
                ssize_t n = send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            shutdown(c, SHUT_WR);
            close(c);
        }
    }
    // The head, then as many body bytes as it announces.
    static void ReadRequest(int c) {
        std::string in;
        char buf[4096];
        size_t need = std::string::npos;
        while (need == std::string::npos || in.size() < need) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            size_t head = in.find("\r\n\r\n");
            if (need == std::string::npos && head != std::string::npos) {
                size_t cl = in.find("Content-Length: ");
                size_t body = cl == std::string::npos ? 0 : std::strtoul(in.c_str() + cl + 16, nullptr, 10);
                need = head + 4 + body;
            }
        }
    }

    int fd_ = -1;
    std::string host_;
    std::mutex m_;
    std::string body_;
};

ReplyServer* g_server = nullptr;

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("no_proxy", "127.0.0.1", 1);
    Check(parlo::StartNetwork(), "network start");
    g_server = new ReplyServer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);

    UsageSeen usage = ApplyUsage(reply);
    Check(usage.accepted == StartsWith(reply, "+OK"), "usage read exactly after +OK");
    Check(usage.refused == StartsWith(reply, "-ERR"), "usage refused exactly after -ERR");
    if (!usage.refused) Check(usage.message.empty(), "a message from a reply that is no refusal");

    if (!StartsWith(reply, "+OK")) Check(!ReadCapacity(reply), "free space allowed without +OK");

    g_server->Set(reply);
    RemoveAllSeen removal = RemoveAll(g_server->host());
    // The HTTP layer reads the body in 1023-byte pieces and drops what follows a NUL within a
    // piece, so "+OK" may start the text without starting the bytes ("+\0K…" with "OK" at 1023).
    std::string text;
    for (size_t at = 0; at < reply.size(); at += 1023) {
        const std::string piece = reply.substr(at, 1023);
        text += piece.substr(0, piece.find('\0'));
    }
    if (removal.removed) Check(removal.replied && StartsWith(text, "+OK"), "remove-all done without +OK");
    return 0;
}
