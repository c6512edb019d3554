// HttpRequest against a raw server on loopback: the exact bytes on the wire, how replies become
// text, TLS trust, and the time limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpTest.h"
#include "TestTls.h"
#include "net/Http.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

using test::RawHttpServer;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kPlainHeaders =
    "Accept: text/*\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0;* Windows NT)\r\n"
    "Content-type: application/x-www-form-urlencoded\r\n";

class HttpRequestTest : public test::LoopbackHttpTest {};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

TEST_F(HttpRequestTest, PutsTheExactRequestOnTheWire) {
    struct Case {
        const char* name;
        std::string scheme;  // a TLS server answers "https" only: the test is case-sensitive
        std::string path;  // may carry a query and a fragment that must not be sent
        int verb;
        const char* body;
        std::string wire;  // {host} stands for 127.0.0.1:port
    };
    const std::vector<Case> cases = {
        {"settings page GET", "http", "/Morvel/html/new_config.php", 1, nullptr,
         "GET /Morvel/html/new_config.php HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders +
             "Content-length: 0\r\n\r\n"},
        {"POST drops query and fragment", "http", "/Morvel/html/auth.php?mode=x&y=1#top", 2, "mode=du&id=abc",
         "POST /Morvel/html/auth.php HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders +
             "Content-length: 14\r\n\r\nmode=du&id=abc"},
        {"verb 0 is a POST without body", "http", "/a", 0, nullptr,
         "POST /a HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 0\r\n\r\n"},
        {"verb 7 is a POST", "http", "/a", 7, "x=1",
         "POST /a HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 3\r\n\r\nx=1"},
        {"a GET sends its body too", "http", "/a", 1, "q=2",
         "GET /a HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 3\r\n\r\nq=2"},
        {"secure login POST", "https", "/app/login?next=1", 2, "id=a&pw=b",
         "POST /app/login HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Morvel\r\nAccept: text/*\r\n"
         "Content-type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nid=a&pw=b"},
        {"upper-case scheme is plain", "HTTPS", "/x", 2, "a",
         "POST /x HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 1\r\n\r\na"},
        {"secure GET", "https", "/x", 1, nullptr,
         "GET /x HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Morvel\r\nAccept: text/*\r\n"
         "Content-type: application/x-www-form-urlencoded\r\n\r\n"},
    };
    test::TempDir dir;
    test::TestTls tls(dir.path() / "ca.pem");
    HttpSettings settings = GetHttpSettings();
    settings.caFile = (dir.path() / "ca.pem").string();
    SetHttpSettings(settings);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        server.Reply(RawHttpServer::Response(200, "+OK"));
        if (c.scheme == "https") server.UseStreams(tls.Streams());
        server.Start();
        EXPECT_EQ(HttpRequest(server.Url(c.path, c.scheme), c.verb, c.body), "+OK");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].head + requests[0].body, Replace(c.wire, "{host}", server.host()));
    }
}

TEST_F(HttpRequestTest, ReadsTheReplyAsText) {
    // Two pieces of 1023 bytes and a short third: a NUL cuts the rest of its own piece only.
    const std::string nulBody = "ab\0"s + std::string(1020, 'x') + "cd\0ef"s + std::string(1018, 'y') + "gh";
    const std::string early = RawHttpServer::Response(200, "0123456789");
    const std::string slow = RawHttpServer::Response(200, "early late");
    struct Case {
        const char* name;
        RawHttpServer::Script script;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"empty body", {.reply = RawHttpServer::Response(200, "")}, std::nullopt},
        {"no reply at all", {}, std::nullopt},
        {"error page", {.reply = RawHttpServer::Response(500, "-ERR broken")}, "-ERR broken"},
        {"NUL inside pieces", {.reply = RawHttpServer::Response(200, nulBody)}, "abcdgh"},
        {"body without length", {.reply = RawHttpServer::Response(200, "till close", false)}, "till close"},
        {"closes early", {.reply = early, .sendLimit = early.size() - 5}, "01234"},
        {"stalls mid-body", {.stallAt = slow.size() - 4, .stallFor = 20s, .reply = slow}, "early "},
        {"stalls before the reply", {.stallAt = 0, .stallFor = 20s, .reply = slow}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.script);
        server.Start();
        EXPECT_EQ(HttpRequest(server.Url("/Morvel/html/auth.php"), 2, "mode=freespace"), c.text);
    }
}

TEST_F(HttpRequestTest, FailsWithoutATrustedPeer) {
    test::TempDir dir;
    test::TestTls tls(dir.path() / "ca.pem");
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, "secret"));
    server.UseStreams(tls.Streams());
    server.Start();

    // The system store does not know the test certificate; a trusted certificate does not
    // cover a name it was not issued for.
    EXPECT_EQ(HttpRequest(server.Url("/app/login", "https"), 2, "id=a"), std::nullopt);
    HttpSettings settings = GetHttpSettings();
    settings.caFile = (dir.path() / "ca.pem").string();
    SetHttpSettings(settings);
    EXPECT_EQ(HttpRequest("https://localhost:" + std::to_string(server.port()) + "/app/login", 2, "id=a"),
              std::nullopt);
    EXPECT_TRUE(server.Requests().empty());

    // Nobody listening at all.
    test::RefusedPort refused;
    EXPECT_EQ(HttpRequest("http://" + refused.host() + "/x", 1, nullptr), std::nullopt);
    EXPECT_EQ(HttpRequest("http://", 1, nullptr), std::nullopt);
}

TEST_F(HttpRequestTest, ServesSeveralThreadsAtOnce) {
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, "+OK 12345"));
    server.Start();
    constexpr int kThreads = 8, kEach = 10;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body = "id=" + std::to_string(t * 100 + i);
                good[t] += HttpRequest(server.Url("/q"), 2, body.c_str()) == "+OK 12345";
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kEach) << "thread " << t;
    ASSERT_EQ(server.Requests().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace parlo
