// HttpRequest against a raw server on loopback: the exact bytes on the wire, how replies become
// text, TLS trust, and the time limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostileServer.h"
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

// Each test starts a scripted server inside the test process, sends requests at it through
// HttpRequest, and checks two sides: what the server recorded and what came back as text, code and
// cause. Several tests walk a table of cases, with SCOPED_TRACE naming the failing one. The HTTP
// settings and the abort state belong to the whole process, not to a request. A test therefore
// copies the current settings, changes the fields it needs and sets them before it sends, and a
// test that aborts must resume before its later requests can work.
const std::string kPlainHeaders =
    "Accept: text/*\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0;* Windows NT)\r\n"
    "Content-type: application/x-www-form-urlencoded\r\n";

class HttpRequestTest : public test::LoopbackHttpTest {};

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty: it would be found at every position
// and the loop would not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

TEST_F(HttpRequestTest, PutsTheExactRequestOnTheWire) {
    struct Case {
        const char* name;
        std::string scheme;  // a TLS server answers "https" only: the test is case-sensitive
        std::string path;    // may carry a query and a fragment that must not be sent
        HttpVerb verb;
        std::string body;
        std::string wire;  // {host} stands for 127.0.0.1:port
    };
    // Plain and secure requests have different heads, so the cases spell both out: the order of
    // the header lines, the spelling of the length header, and the length itself. A plain GET
    // without a body still sends a length of 0, while a secure GET sends no length line. The
    // lengths count the body's bytes: "mode=du&id=abc" has 14, "id=a&pw=b" has 9.
    const std::vector<Case> cases = {
        {"settings page GET", "http", "/Morvel/html/new_config.php", HttpVerb::Get, "",
         "GET /Morvel/html/new_config.php HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 0\r\n\r\n"},
        {"POST drops query and fragment", "http", "/Morvel/html/auth.php?mode=x&y=1#top", HttpVerb::Post,
         "mode=du&id=abc",
         "POST /Morvel/html/auth.php HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders +
             "Content-length: 14\r\n\r\nmode=du&id=abc"},
        {"a POST without body", "http", "/a", HttpVerb::Post, "",
         "POST /a HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 0\r\n\r\n"},
        {"a GET sends its body too", "http", "/a", HttpVerb::Get, "q=2",
         "GET /a HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 3\r\n\r\nq=2"},
        {"secure login POST", "https", "/app/login?next=1", HttpVerb::Post, "id=a&pw=b",
         "POST /app/login HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Morvel\r\nAccept: text/*\r\n"
         "Content-type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nid=a&pw=b"},
        {"upper-case scheme is plain", "HTTPS", "/x", HttpVerb::Post, "a",
         "POST /x HTTP/1.1\r\nHost: {host}\r\n" + kPlainHeaders + "Content-length: 1\r\n\r\na"},
        {"secure GET", "https", "/x", HttpVerb::Get, "",
         "GET /x HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Morvel\r\nAccept: text/*\r\n"
         "Content-type: application/x-www-form-urlencoded\r\n\r\n"},
    };
    // The directory is declared before its users and so outlives them; the settings must name the
    // same file that TestTls was given, or the "https" cases would fail on trust.
    test::TempDir dir;
    test::TestTls tls(dir.path() / "ca.pem");
    HttpSettings settings = GetHttpSettings();
    settings.caFile = (dir.path() / "ca.pem").string();
    SetHttpSettings(settings);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        server.Reply(RawHttpServer::Response(200, "+OK"));
        // The comparison is exact, as in the code under test: for "HTTPS" the server stays plain,
        // so a client that started TLS there would get no reply.
        if (c.scheme == "https") server.UseStreams(tls.Streams());
        server.Start();
        EXPECT_EQ(HttpRequest(server.Url(c.path, c.scheme), c.verb, c.body, 100).text, "+OK");
        const auto requests = server.Requests();
        // Asserted, not expected, because the next line reads the first element. It also shows
        // that the request was not repeated.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].head + requests[0].body, Replace(c.wire, "{host}", server.host()));
    }
}

TEST_F(HttpRequestTest, ReadsTheReplyAsTextUpToItsCap) {
    // Two pieces of 1023 bytes and a short third: a NUL cuts the rest of its own piece only.
    const std::string nulBody = "ab\0"s + std::string(1020, 'x') + "cd\0ef"s + std::string(1018, 'y') + "gh";
    // Both replies are cut by position, counted back from the end: all but the last 5 bytes of the
    // first leave "01234", and a stall 4 bytes before the end of the second holds back "late".
    const std::string early = RawHttpServer::Response(200, "0123456789");
    const std::string slow = RawHttpServer::Response(200, "early late");
    struct Case {
        const char* name;
        RawHttpServer::Script script;
        // Without a value the caller gets no text at all, which differs from a failure that still
        // hands over the part that came.
        std::optional<std::string> text;
        HttpCode code;
        const char* cause;  // what ReplyCause tells after the request line
        size_t cap = 4096;
    };
    // The code and the text vary independently: an empty body is Ok yet has no text, a 500 page is
    // Ok with its text, and an early close is Failed but keeps "01234". In the NUL case 2048 bytes
    // arrive and 6 remain, and a cap of 6 still gives Ok, so the cap counts the text kept and not
    // the bytes received. A reply of 10 bytes under a cap of 10 is Ok as well; Cut needs more than
    // the cap. The stalls last 20 s, far beyond the 1 s named in their causes.
    const std::vector<Case> cases = {
        {"empty body",
         {.reply = RawHttpServer::Response(200, "")},
         std::nullopt,
         HttpCode::Ok,
         "unusable (HTTP status 200)"},
        {"no reply at all", {}, std::nullopt, HttpCode::Failed, "Server returned nothing"},
        {"error page",
         {.reply = RawHttpServer::Response(500, "-ERR broken")},
         "-ERR broken",
         HttpCode::Ok,
         "unusable (HTTP status 500)"},
        {"NUL inside pieces", {.reply = RawHttpServer::Response(200, nulBody)}, "abcdgh", HttpCode::Ok, "", 6},
        {"body without length",
         {.reply = RawHttpServer::Response(200, "till close", false)},
         "till close",
         HttpCode::Ok,
         ""},
        {"closes early", {.reply = early, .sendLimit = early.size() - 5}, "01234", HttpCode::Failed, ""},
        // Too slow: what came is not the reply.
        {"stalls mid-body",
         {.stallAt = slow.size() - 4, .stallFor = 20s, .reply = slow},
         std::nullopt,
         HttpCode::Failed,
         "bytes moved in 1 s"},
        {"stalls before the reply",
         {.stallAt = 0, .stallFor = 20s, .reply = slow},
         std::nullopt,
         HttpCode::Failed,
         "fewer than 1024 bytes moved in 1 s"},
        {"reading stops at the cap",
         {.reply = RawHttpServer::Response(200, std::string(3 << 20, 'z'))},
         std::string(1000, 'z'),
         HttpCode::Cut,
         "",
         1000},
        {"a reply of exactly the cap", {.reply = early}, "0123456789", HttpCode::Ok, "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.script);
        server.Start();
        const HttpReply reply =
            HttpRequest(server.Url("/Morvel/html/auth.php?id=x"), HttpVerb::Post, "mode=freespace", c.cap);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.result.code, c.code);
        // The cause names the request without its query, then what went wrong.
        const std::string cause = ReplyCause(reply, "unusable");
        const std::string request = "POST http://" + server.host() + "/Morvel/html/auth.php: ";
        EXPECT_EQ(cause.rfind(request, 0), 0u) << cause;
        // The search begins behind the request line, so a match in the URL cannot count. An empty
        // expected cause is found at once, which leaves only the request line checked for those
        // cases.
        EXPECT_NE(cause.find(c.cause, request.size()), std::string::npos) << cause;
    }
}

TEST_F(HttpRequestTest, FailsWithoutATrustedPeerAndSaysWhy) {
    test::TempDir dir;
    test::TestTls tls(dir.path() / "ca.pem");
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, "secret"));
    server.UseStreams(tls.Streams());
    server.Start();

    // The system store does not know the test certificate; a trusted certificate does not
    // cover a name it was not issued for.
    HttpReply reply = HttpRequest(server.Url("/app/login", "https"), HttpVerb::Post, "id=a&pw=hidden", 100);
    EXPECT_EQ(reply.text, std::nullopt);
    EXPECT_NE(reply.result.cause.find("certificate"), std::string::npos) << reply.result.cause;
    // From here on the certificate itself is trusted, so the next request can fail only on the
    // name it asks for.
    HttpSettings settings = GetHttpSettings();
    settings.caFile = (dir.path() / "ca.pem").string();
    SetHttpSettings(settings);
    reply = HttpRequest("https://localhost:" + std::to_string(server.port()) + "/app/login", HttpVerb::Post,
                        "id=a&pw=hidden", 100);
    EXPECT_EQ(reply.text, std::nullopt);
    EXPECT_NE(reply.result.cause.find("localhost"), std::string::npos) << reply.result.cause;
    EXPECT_EQ(reply.result.cause.find("hidden"), std::string::npos) << "no body in a cause";
    // Both attempts ended in the handshake, before a request was sent, so the login body never
    // reached the peer.
    EXPECT_TRUE(server.Requests().empty());

    // Nobody listening at all.
    test::RefusedPort refused;
    reply = HttpRequest("http://" + refused.host() + "/x", HttpVerb::Get, {}, 100);
    EXPECT_EQ(reply.text, std::nullopt);
    EXPECT_EQ(reply.result.code, HttpCode::Failed);
    EXPECT_NE(reply.result.cause.find("GET http://" + refused.host() + "/x: Couldn't connect"), std::string::npos)
        << reply.result.cause;
    // An address without a host is told apart from a failed connection: it has a code of its own.
    EXPECT_EQ(HttpRequest("http://", HttpVerb::Get, {}, 100).result.code, HttpCode::BadUrl);
}

TEST_F(HttpRequestTest, ServesSeveralThreadsAtOnce) {
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, "+OK 12345"));
    server.Start();
    constexpr int kThreads = 8, kEach = 10;
    // Each thread adds to its own element, so no lock is needed. The elements are int because
    // those of a vector<bool> share bytes, and writing them from several threads would be a data
    // race.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The ids stay distinct while a thread sends fewer than 100 requests: thread 7
                // sends 700 to 709.
                const std::string body = "id=" + std::to_string(t * 100 + i);
                good[t] += HttpRequest(server.Url("/q"), HttpVerb::Post, body, 100).text == "+OK 12345";
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kEach) << "thread " << t;
    // 8 threads with 10 requests each must leave exactly 80 on the server, so none was lost or
    // sent twice.
    ASSERT_EQ(server.Requests().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace parlo

namespace parlo {
namespace {

using namespace std::chrono_literals;

// A reply that trickles (alive by the old measure: a byte moves every 200 ms) ends at the
// deadline, or at the minimum rate, without its part; an abort ends any request within a second
// and leaves no text, and the layer goes on after ResumeTransfers.
TEST_F(HttpRequestTest, DeadlineRateAndAbort) {
    // 200 bytes at 200 ms each take about 40 s, longer than any limit set below, so the reply
    // cannot end by itself during the test. The handler stops early once a send fails because the
    // client has gone.
    test::HostileServer trickle([](test::HostileServer::Conn& c) {
        c.Send(test::ReplyHead(200, 200)) && c.Trickle(std::string(200, 'a'), 200ms);
    });
    struct Case {
        const char* name;
        long deadline, stall;
        const char* cause;
    };
    // In each row one limit is 1 s and the other is far off, so the cause shows which one fired.
    // About 5 bytes arrive per second, well under the 1024 that the rate asks for.
    const Case cases[] = {
        {"past the deadline", 1, 30, "Timeout"},
        {"under the rate", 15, 1, "fewer than 1024 bytes moved in 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSettings s = GetHttpSettings();
        s.requestDeadlineSeconds = c.deadline;
        s.stallSeconds = c.stall;
        SetHttpSettings(s);
        const auto start = std::chrono::steady_clock::now();
        const HttpReply reply = HttpRequest("http://" + trickle.host() + "/x", HttpVerb::Get, {}, 1000);
        // The bound leaves room above the 1 s limit, yet is far below the 15 s and 30 s of the
        // other limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
        EXPECT_EQ(reply.result.code, HttpCode::Failed);
        EXPECT_EQ(reply.text, std::nullopt);
        EXPECT_NE(reply.result.cause.find(c.cause), std::string::npos) << reply.result.cause;
    }

    // Both limits move far away, so that only the abort can end the next request.
    HttpSettings s = GetHttpSettings();
    s.requestDeadlineSeconds = 15;
    s.stallSeconds = 30;
    SetHttpSettings(s);
    std::optional<HttpReply> cut;
    // The reply is written by this thread and read only after join, which is what makes the
    // unlocked access sound.
    std::thread asking([&] { cut = HttpRequest("http://" + trickle.host() + "/x", HttpVerb::Get, {}, 1000); });
    std::this_thread::sleep_for(500ms);  // part of the reply has come
    const auto aborted = std::chrono::steady_clock::now();
    AbortAllTransfers();
    asking.join();
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 1500ms);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->result.code, HttpCode::Interrupted);
    EXPECT_EQ(cut->text, std::nullopt);
    // The abort is a state and not a single event: a request started after it is interrupted too,
    // until ResumeTransfers is called.
    EXPECT_EQ(HttpRequest("http://" + trickle.host() + "/x", HttpVerb::Get, {}, 1000).result.code,
              HttpCode::Interrupted);

    // While the connection is still being set up (a TLS peer that never answers the handshake).
    ResumeTransfers();
    // The server takes the client's handshake bytes for the start of a request head. Whether it
    // goes on reading or reaches the handler, it sends nothing, so the client stays in the
    // handshake.
    test::HostileServer mute([](test::HostileServer::Conn& c) { c.Wait(60s); });
    std::optional<HttpReply> handshake;
    std::thread connecting(
        [&] { handshake = HttpRequest("https://" + mute.host() + "/x", HttpVerb::Post, "a=1", 1000); });
    // Gives the request time to connect and start the handshake; without the pause the abort could
    // come before the request and test only the refusal shown above.
    std::this_thread::sleep_for(300ms);
    const auto abortedAgain = std::chrono::steady_clock::now();
    AbortAllTransfers();
    connecting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAgain, 1500ms);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->result.code, HttpCode::Interrupted);

    // Undoes the second abort; the request below would otherwise come back as Interrupted.
    ResumeTransfers();
    RawHttpServer fine;
    fine.Reply(RawHttpServer::Response(200, "back"));
    fine.Start();
    const HttpReply again = HttpRequest(fine.Url("/x"), HttpVerb::Get, {}, 1000);
    EXPECT_EQ(again.result.code, HttpCode::Ok);
    EXPECT_EQ(again.text, "back");
}

}  // namespace
}  // namespace parlo
