// parlo-service's connections: kept alive across requests, conditional archive downloads, the
// deadlines that drop slow clients, and the bounds on unfinished uploads and password guessing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestHttp.h"
#include "protocol/Protocol.h"
#include "support/RandomBytes.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kCode(protocol::kDefaultClientCode);
// The boundary must stay the same as the one written out in Body, and it follows a comma here, not
// a semicolon.
const char* kClientType = "multipart/form-data, boundary=AaB03x";

// A complete one-part upload body. It ends with a plain delimiter and an empty line instead of
// closing dashes, and its size is what Content-Length must carry.
std::string Body(const std::string& field, const std::string& file, const std::string& data) {
    return "--AaB03x\r\ncontent-disposition: form-data; name=\"" + field + "\"; filename=\"" + file +
           "\"\r\nContent-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n" + data +
           "\r\n--AaB03x\r\n\r\n";
}

// Only the head: the length is promised apart from what is sent, so a test can announce a whole
// body and then send part of it, or send it slowly.
std::string UploadHead(const std::string& id, size_t length) {
    return "POST /Morvel/html/post.php?userid=" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + kClientType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Returns a connected socket that the caller must close. Failure throws, after closing a socket
// that was opened, so callers need not check for -1.
int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("connect");
    }
    return fd;
}

// Whether the peer has closed `fd` (end of stream or reset); waits at most `wait`.
bool PeerClosed(int fd, std::chrono::milliseconds wait) {
    // The deadline is fixed once, so data that keeps arriving does not extend the wait: with 5 s
    // given and bytes read after 2 s, the next poll gets 3 s. What is read is thrown away, so call
    // this only when no further reply is wanted.
    const auto until = Clock::now() + wait;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // A negative timeout would make poll wait forever, so time already past becomes 0.
        if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
}

// A plain connection that sends requests and reads replies one at a time.
class Connection {
public:
    explicit Connection(int port) : fd_(Connect(port)) {
        // After 20 s without data a receive fails, so Read returns status 0 instead of hanging the
        // test.
        timeval tv{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }

    bool Send(const std::string& s) {
        for (size_t done = 0; done < s.size();) {
            // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the peer into a false result instead of a SIGPIPE that would
            // end the test program.
            const ssize_t n = send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The next reply: head and a Content-Length body (a 304 has none). Status 0: none came.
    HttpReply Read() {
        HttpReply r;
        size_t end;
        // Looks at the buffer before receiving: an earlier read may have brought this reply along
        // with the one before it.
        while ((end = data_.find("\r\n\r\n")) == std::string::npos)
            if (!Receive()) return r;
        // Keeps the CRLF of the last header line, so each line in headers ends alike; the erase
        // below also drops the blank line.
        r.headers = data_.substr(0, end + 2);
        data_.erase(0, end + 4);
        // The number follows the first space: "HTTP/1.1 304 ..." gives 304.
        r.status = std::atoi(r.headers.c_str() + r.headers.find(' ') + 1);
        const std::string length = r.Header("Content-Length");
        const size_t n = length.empty() ? 0 : std::stoul(length);
        // A body cut short yields an empty reply with status 0, so a partial download cannot pass
        // for a full one.
        while (data_.size() < n)
            if (!Receive()) return HttpReply{};
        r.body = data_.substr(0, n);
        // Bytes past this body stay buffered as the start of the next reply.
        data_.erase(0, n);
        return r;
    }

private:
    // Adds one read to data_; false means end of stream, an error or the receive timeout.
    bool Receive() {
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int fd_;
    std::string data_;
};

// Each header line in extra must bring its own CRLF, as the last CRLF added here is the blank line
// that ends the head.
std::string Get(const std::string& path, const std::string& version = "HTTP/1.1", const std::string& extra = "") {
    return "GET " + path + " " + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

bool NoIncomingFiles(const fs::path& dir) {
    // rfind with position 0 matches only at the start of the name, so this tests for a prefix.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().rfind(".incoming", 0) == 0) return false;
    return true;
}

class Connections : public ::testing::Test {
protected:
    // Each test gets its own service, so archives and failed logins from one test do not reach
    // another.
    void SetUp() override {
        service_ = std::make_unique<ServiceProcess>();
        service_->addMember("alice", "앨리스", "pw-alice");
        service_->addMember("bob", "Bob", "pw-bob");
    }
    void TearDown() override {
        // A test may have stopped the service itself; otherwise it must exit with 0 here, and its
        // log is shown if it does not.
        if (service_->running()) {
            EXPECT_EQ(service_->stop(), 0) << service_->log();
        }
    }
    int Upload(const std::string& id, const std::string& body) const {
        auto r = TestHttp(service_->httpPort()).Post("/Morvel/html/post.php?userid=" + id, body, kClientType);
        // -1 stands for no reply, so a comparison with an HTTP status fails instead of reading an
        // empty optional.
        return r ? r->status : -1;
    }
    // Goes over HTTPS, checked against the service's own CA file. The id and password are put in
    // unescaped, so they must not contain characters with a meaning in form encoding. The 60 s
    // default leaves room for the delays after failed logins.
    std::optional<HttpReply> Login(const std::string& id, const std::string& password,
                                   std::chrono::milliseconds timeout = 60s) const {
        TestHttp https(service_->httpsPort(), service_->caFile());
        https.SetTimeout(timeout);
        return https.Post("/app/login", "code=" + kCode + "&id=" + id + "&pw=" + password,
                          "application/x-www-form-urlencoded");
    }
    std::unique_ptr<ServiceProcess> service_;
};

// ---- keep-alive and conditional downloads ------------------------------------------------------

TEST_F(Connections, KeepsTheConnectionAcrossRequests) {
    const std::string archive = RandomBytes(300000, 1);
    ASSERT_EQ(Upload("alice", Body("UserFile002", "__WTF.zip", archive)), 200);

    Connection c(service_->httpPort());
    // The archive comes twice with another page between: if a body did not match its
    // Content-Length, the next reply would be read from the wrong place.
    const std::string paths[] = {"/Morvel/html/new_config.php", "/Morvel/UserData/alice/__WTF.zip",
                                 "/Morvel/html/logo.html", "/Morvel/UserData/alice/__WTF.zip"};
    for (const std::string& path : paths) {
        ASSERT_TRUE(c.Send(Get(path))) << path;
        HttpReply r = c.Read();
        ASSERT_EQ(r.status, 200) << path;
        // HTTP/1.1 connections persist by default, so the header is expected only in the HTTP/1.0
        // case below.
        EXPECT_EQ(r.Header("Connection"), "") << path;
        if (path.find("UserData") != std::string::npos) {
            EXPECT_TRUE(r.body == archive) << path;
        }
    }
    // Sent all at once, answered in turn.
    ASSERT_TRUE(c.Send(Get(paths[0]) + Get(paths[1])));
    EXPECT_EQ(c.Read().status, 200);
    EXPECT_TRUE(c.Read().body == archive);

    // HTTP/1.0 stays open when it asks to, and closes otherwise.
    Connection old(service_->httpPort());
    ASSERT_TRUE(old.Send(Get(paths[1], "HTTP/1.0", "Connection: keep-alive\r\n")));
    HttpReply kept = old.Read();
    EXPECT_TRUE(kept.body == archive);
    EXPECT_EQ(kept.Header("Connection"), "keep-alive");
    ASSERT_TRUE(old.Send(Get(paths[1], "HTTP/1.0")));
    HttpReply last = old.Read();
    EXPECT_TRUE(last.body == archive);
    EXPECT_TRUE(PeerClosed(old.fd(), 5s));

    // A refused upload whose body was read keeps the connection too; a kept connection that goes
    // quiet is closed by the service.
    const std::string unknown = Body("UserFile002", "__WTF.zip", "x");
    // The next request follows the refused body in the same send. If the service left that body
    // unread, its bytes would be taken for a request and the second reply would not be 200.
    ASSERT_TRUE(c.Send(
        "POST /Morvel/html/post.php?userid=nobody HTTP/1.1\r\nHost: h\r\nContent-Type: " + std::string(kClientType) +
        "\r\nContent-Length: " + std::to_string(unknown.size()) + "\r\n\r\n" + unknown + Get(paths[0])));
    EXPECT_EQ(c.Read().status, 403);
    EXPECT_EQ(c.Read().status, 200);
    EXPECT_TRUE(PeerClosed(c.fd(), 30s));
}

TEST_F(Connections, AnswersConditionalArchiveRequestsWith304) {
    ASSERT_EQ(Upload("alice", Body("UserFile004", "__Fonts.zip", "fonts v1")), 200);
    TestHttp http(service_->httpPort());
    const std::string path = "/Morvel/UserData/alice/__Fonts.zip";
    auto first = http.Get(path);
    ASSERT_TRUE(first);
    // Both values are sent back exactly as the service gave them, so the cases do not depend on
    // how it forms them.
    const std::string etag = first->Header("ETag"), date = first->Header("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(date.empty());

    // A 304 needs a matching tag, also in a list or with the weak prefix W/, or a date no earlier
    // than the archive's. The last case joins a date that alone gives 304 with a tag that does not
    // match, and expects 200. A date that cannot be read is ignored.
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"same tag", {"If-None-Match: " + etag}, 304},
        {"tag in a list", {"If-None-Match: \"other\", W/" + etag}, 304},
        {"any tag", {"If-None-Match: *"}, 304},
        {"other tag", {"If-None-Match: \"other\""}, 200},
        {"same date", {"If-Modified-Since: " + date}, 304},
        {"later date", {"If-Modified-Since: Fri, 31 Dec 2100 23:59:59 GMT"}, 304},
        {"earlier date", {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"}, 200},
        {"not a date", {"If-Modified-Since: yesterday"}, 200},
        {"a tag overrules the date", {"If-None-Match: \"other\"", "If-Modified-Since: " + date}, 200},
    };
    for (const Case& c : cases) {
        auto r = http.Get(path, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_EQ(r->body, c.status == 304 ? "" : "fonts v1") << c.what;
        EXPECT_EQ(r->Header("ETag"), etag) << c.what;
    }

    // A new upload is a new archive, whatever its size and time.
    ASSERT_EQ(Upload("alice", Body("UserFile004", "__Fonts.zip", "fonts v2")), 200);
    auto again = http.Get(path, {"If-None-Match: " + etag});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "fonts v2");
    EXPECT_NE(again->Header("ETag"), etag);
}

// ---- slow clients -------------------------------------------------------------------------------

TEST_F(Connections, SlowHeadsAndHandshakesHoldUpNobody) {
    const std::string archive = RandomBytes(1 << 20, 2);
    ASSERT_EQ(Upload("bob", Body("UserFile001", "__Interface.zip", archive)), 200);

    // 200 heads and 50 TLS records that never end, a byte a second each.
    const std::string head =
        "GET /Morvel/html/new_config.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a');
    // The length is explicit because the literal contains NUL bytes.
    std::string hello = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(4000, '\x07');
    // bytes points at head or hello above, which must outlive the list.
    struct Slow {
        int fd;
        const std::string* bytes;
        size_t sent = 0;
        bool closed = false;
    };
    std::vector<Slow> slow;
    for (int i = 0; i < 250; ++i)
        slow.push_back({Connect(i < 200 ? service_->httpPort() : service_->httpsPort()), i < 200 ? &head : &hello});
    // Sends one byte on each open connection and looks for a close. Both calls are non-blocking,
    // so a full or silent socket does not hold up the other 249.
    auto tick = [&] {
        for (Slow& s : slow) {
            if (s.closed) continue;
            // The index wraps, so a connection does not run out of bytes to send.
            char c = (*s.bytes)[s.sent % s.bytes->size()];
            if (send(s.fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++s.sent;
            char buf[256];
            const ssize_t n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
            // Only the receive decides that a connection is gone; a failed send merely leaves sent
            // as it was.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) s.closed = true;
        }
    };
    // Two rounds a second apart leave all 250 requests begun and unfinished before the login is
    // tried.
    tick();
    std::this_thread::sleep_for(1s);
    tick();

    // Meanwhile a member logs in and downloads, each answered within a second.
    auto login = Login("bob", "pw-bob", 1s);
    ASSERT_TRUE(login) << "no login reply within 1 s";
    // The result word starts at offset 67 of the login reply: "OK" here, "ERR" for a refusal.
    EXPECT_EQ(login->body.substr(67, 2), "OK");
    TestHttp http(service_->httpPort());
    http.SetTimeout(1s);
    auto download = http.Get("/Morvel/UserData/bob/__Interface.zip");
    ASSERT_TRUE(download) << "no download within 1 s";
    EXPECT_TRUE(download->body == archive);

    // However they keep sending, the service drops them all once their time is up.
    const auto until = Clock::now() + 20s;
    size_t open = slow.size();
    // Sending goes on while waiting, so an idle timeout renewed by each byte would not be enough
    // to pass.
    while (open > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(1s);
        tick();
        open = std::count_if(slow.begin(), slow.end(), [](const Slow& s) { return !s.closed; });
    }
    EXPECT_EQ(open, 0u);
    for (const Slow& s : slow) close(s.fd);
}

TEST_F(Connections, ATrickledBodyIsDroppedWithItsTemporaryFile) {
    Connection c(service_->httpPort());
    const std::string body = Body("UserFile001", "__Interface.zip", RandomBytes(2 << 20, 3));
    // The first 100000 bytes go at full speed, so the upload is well under way before it slows
    // down.
    ASSERT_TRUE(c.Send(UploadHead("alice", body.size()) + body.substr(0, 100000)));
    // A byte a second: far below any rate an upload needs.
    bool closed = false;
    // PeerClosed waits up to a second, which sets the pace of a byte a second. The break below
    // ends the loop after at most 32 bytes, long before 130000.
    for (size_t at = 100000; at < 130000 && !closed; ++at) {
        closed = !c.Send(body.substr(at, 1)) || PeerClosed(c.fd(), 1s);
        // Sees the temporary file while the upload is open; without this, finding none at the end
        // would prove nothing.
        if (at == 100002) {
            bool tempFile = false;
            for (const auto& e : fs::recursive_directory_iterator(service_->dataDir()))
                tempFile |= e.path().filename().string().rfind(".incoming-", 0) == 0;
            EXPECT_TRUE(tempFile);
        }
        if (at > 100030) break;
    }
    EXPECT_TRUE(closed);
    // The line follows the close.
    const auto until = Clock::now() + 10s;
    // Polls the log for the 408 entry instead of reading it once, for up to 10 s.
    while (service_->log().find("post.php?userid=alice 408") == std::string::npos && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(service_->log().find("post.php?userid=alice 408"), std::string::npos) << service_->log();
    EXPECT_TRUE(NoIncomingFiles(service_->dataDir()));
    // Alice had no earlier archive, so 404 shows that the partial upload was not stored as one.
    EXPECT_EQ(TestHttp(service_->httpPort()).Get("/Morvel/UserData/alice/__Interface.zip")->status, 404);
}

// ---- bounds ------------------------------------------------------------------------------------

TEST(ServiceBounds, UploadsPastTheUnfinishedBoundGet503AtOnce) {
    // The limit of 10 MB for one upload is above all sizes used here, so a refusal can only come
    // from the 5 MB bound on unfinished ones.
    ServiceProcess service({.extraArgs = {"--unfinished-uploads-mb", "5", "--upload-limit-mb", "10"}});
    service.addMember("erin", "Erin", "pw");
    // With 4 MB under way, 2 MB more makes 6 and is refused, while 0.5 MB makes 4.5 and fits.
    const std::string big = Body("UserFile001", "__Interface.zip", RandomBytes(4000000, 4));
    const std::string second = Body("UserFile002", "__WTF.zip", RandomBytes(2000000, 5));
    const std::string small = Body("UserFile003", "__WDB.zip", RandomBytes(500000, 6));

    // 4 MB under way, half sent.
    Connection first(service.httpPort());
    // Only about 2 MB really arrive at first. Counting received bytes would let the second upload
    // in, at 2 + 2 = 4 MB, so the 503 below shows that the announced length counts.
    ASSERT_TRUE(first.Send(UploadHead("erin", big.size()) + big.substr(0, big.size() / 2)));
    // The connections are separate, so the service needs a moment to take in the first head before
    // the second one comes.
    std::this_thread::sleep_for(200ms);

    // 2 MB more would pass the 5 MB: refused before its body, and its connection closes.
    Connection refused(service.httpPort());
    // Just 1000 of the announced bytes are sent, so a service that waited for the whole body would
    // not answer.
    ASSERT_TRUE(refused.Send(UploadHead("erin", second.size()) + second.substr(0, 1000)));
    EXPECT_EQ(refused.Read().status, 503);
    EXPECT_TRUE(PeerClosed(refused.fd(), 5s));
    // What fits still goes through.
    TestHttp http(service.httpPort());
    EXPECT_EQ(http.Post("/Morvel/html/post.php?userid=erin", small, kClientType)->status, 200);

    // The first upload must still complete: the refusal of another one must not disturb it.
    ASSERT_TRUE(first.Send(big.substr(big.size() / 2)));
    EXPECT_EQ(first.Read().status, 200);
    // Once it is done, the same upload has room.
    EXPECT_EQ(http.Post("/Morvel/html/post.php?userid=erin", second, kClientType)->status, 200);
    EXPECT_TRUE(NoIncomingFiles(service.dataDir()));
}

TEST(ServiceBounds, RemovesTheTemporaryFilesOfAnEarlierRunAtStart) {
    // Declared before both services, so the folder outlives them and the second one starts on the
    // data of the first.
    TempDir data;
    std::string archive = RandomBytes(1000, 7);
    fs::path folder;
    {
        // The inner block ends the first service before the second opens the same folder.
        ServiceProcess service({.dataDir = data.path()});
        service.addMember("frank", "Frank", "pw");
        ASSERT_EQ(
            TestHttp(service.httpPort())
                .Post("/Morvel/html/post.php?userid=frank", Body("UserFile002", "__WTF.zip", archive), kClientType)
                ->status,
            200);
        ASSERT_EQ(service.stop(), 0);
    }
    // Frank is the only member, so the one entry is his folder, found without assuming how it is
    // named.
    for (const auto& e : fs::directory_iterator(data.path() / "members")) folder = e.path();
    // What a crash in the middle of an upload leaves.
    WriteFile(folder / ".incoming-a1B2c3", std::string(5000, 'x'));
    WriteFile(folder / ".incoming-zzzzzz", "");
    // The check comes right after construction, so the cleaning must be done by the time the
    // service counts as started.
    ServiceProcess again({.dataDir = data.path()});
    EXPECT_TRUE(NoIncomingFiles(data.path()));
    // The cleaning must go by the temporary name alone: the stored archive and the member's record
    // stay.
    EXPECT_EQ(ReadFile(folder / "__WTF.zip"), archive);
    EXPECT_TRUE(fs::exists(folder / "member.txt"));
    EXPECT_EQ(TestHttp(again.httpPort()).Get("/Morvel/UserData/frank/__WTF.zip")->body, archive);
}

TEST_F(Connections, FailedLoginsForAnIdAreSlowedDownButAnsweredTheSame) {
    // Measures the whole exchange, connection and TLS handshake included, so the times are
    // compared only with lower bounds.
    auto timed = [&](const std::string& password) {
        const auto start = Clock::now();
        auto r = Login("alice", password);
        return std::pair{r ? r->body : std::string("<no reply>"),
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
    };
    // The first refusal is the model: later ones must match it to the byte, so the text does not
    // reveal that a delay is in force.
    const std::string refused = timed("wrong").first;
    ASSERT_EQ(refused.substr(67, 3), "ERR");
    timed("wrong");
    timed("wrong");
    // Three in a row pass as they are; each one after waits, twice as long as the one before.
    for (auto atLeast : {250ms, 500ms, 1000ms}) {
        auto [text, took] = timed("wrong");
        EXPECT_EQ(text, refused);
        EXPECT_GE(took, atLeast);
    }
    // The right password waits its turn too, then is let in; that clears the count for the id.
    auto [ok, took] = timed("pw-alice");
    EXPECT_EQ(ok.substr(67, 2), "OK");
    EXPECT_GE(took, 2000ms);
    EXPECT_EQ(timed("wrong").first, refused);
}

TEST_F(Connections, TheLogShowsNoControlBytesFromRequests) {
    TestHttp http(service_->httpPort());
    // Once decoded, the path and query hold an escape, a bell, a line feed and the control
    // character 9B, both as a single byte and as its UTF-8 pair C2 9B.
    http.Get("/Morvel/%9B31m%1B%5D0;title%07%0Afake-line/x?userid=%9B%C2%9B");
    // Stopping first makes the log final before it is read; TearDown then finds nothing running.
    service_->stop();
    const std::string log = service_->log();
    // Makes sure the request was logged at all, as the checks below would also pass on a log
    // without it.
    EXPECT_NE(log.find("31m"), std::string::npos) << log;
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 names, do not turn negative and fail
    // the test against 0x20. The UTF-8 form of 9B therefore needs its own check after the loop.
    for (unsigned char c : log) {
        EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
        EXPECT_NE(c, 0x7f);
    }
    EXPECT_EQ(log.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(log.find("\nfake-line"), std::string::npos);
}

}  // namespace
}  // namespace parlo::test
