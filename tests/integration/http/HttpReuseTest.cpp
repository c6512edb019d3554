// Connections kept open between requests to parlo-service, counted by a relay in front of it:
// which requests share one, that a transfer which did not end whole leaves none behind, and the
// conditional archive downloads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CountingRelay.h"
#include "LoopbackHttpTest.h"
#include "net/Http.h"
#include "protocol/Protocol.h"
#include "support/RandomBytes.h"
#include "support/RawHttpServer.h"
#include "support/ServiceProcess.h"

namespace parlo {
namespace {

using test::CountingRelay;
using test::RawHttpServer;

// Runs the three kinds of transfer, HttpRequest, HttpDownload and HttpUpload, against a real
// service process and reads from the relay's count of accepted connections whether they shared
// one. The helpers play the client for one member, alice: Upload stores an archive, Download reads
// it back and Usage is a short request that also opens or probes a kept connection. Traffic that
// should not count goes straight to the service, the rest through a relay that lives for one test
// or one case. The last test needs no service: it checks the validator headers byte by byte
// against a scripted server.
const std::string kBoundaryLine = "Content-Type: multipart/form-data, boundary=AaB03x";
const std::string kAgent(protocol::kTransferAgent);

struct Archive {
    protocol::ArchiveNames names;
    std::string data;
    std::string path() const {
        return std::string(protocol::kDownloadPathPrefix) + "alice/" + std::string(names.archiveName);
    }
};

// One archive in the upload's multipart form.
bool Upload(const std::string& host, const Archive& a) {
    // The boundary in the body must be the one announced in kBoundaryLine. The body is built whole
    // first because its length has to be given to Open before a byte is written.
    const std::string body = "--AaB03x\r\ncontent-disposition: form-data; name=\"" + std::string(a.names.uploadField) +
                             "\"; filename=\"" + std::string(a.names.archiveName) +
                             "\"\r\nContent-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                             a.data + "\r\n--AaB03x\r\n\r\n";
    HttpUpload upload;
    // The order is fixed: open with the full length, write exactly that many bytes, finish, and
    // only then read the status. The first step that fails ends the chain and the upload counts as
    // failed.
    return upload
               .Open(kAgent, host, std::string(protocol::kUploadPath) + "?userid=alice", kBoundaryLine,
                     static_cast<int64_t>(body.size()))
               .Is(OpenCode::Open) &&
           upload.Write(body.data(), body.size()) && upload.Finish() && upload.Status() == 200;
}

struct Fetched {
    // When opening fails, this holds the cause and the other fields keep their defaults, so a
    // failed download has status 0 and is not whole.
    Result<OpenCode> opened;
    long status = 0;
    std::string body;
    bool whole = false;  // the body reached its length (or its end, without one)
    std::string etag, lastModified;
};

// As the download worker reads: in 10240-byte chunks, stopping as soon as the reply's length is
// reached, without waiting for the end of the body.
Fetched Download(const std::string& host, const std::string& path, const HttpValidators& validators = {}) {
    Fetched f;
    HttpDownload download;
    f.opened = download.Open(kAgent, host, path, validators);
    if (!f.opened.Is(OpenCode::Open)) return f;
    f.status = download.Status();
    f.etag = download.ETag();
    f.lastModified = download.LastModified();
    const int64_t length = download.ContentLength();
    std::vector<char> chunk(10240);
    for (;;) {
        // Tested before each read, so an empty body with a known length is whole without a read,
        // and a full one ends without a further read that would return 0. The connection must be
        // reusable even so, which the single-connection test relies on. The 3145739-byte archive
        // takes at least 308 reads.
        if (length >= 0 && static_cast<int64_t>(f.body.size()) == length) {
            f.whole = true;
            break;
        }
        const long n = download.Read(chunk.data(), chunk.size());
        if (n <= 0) {
            // An end of the body counts as whole only when no length was announced; with a length
            // it came too early. A negative result is a failure in either case.
            f.whole = n == 0 && length < 0;
            break;
        }
        f.body.append(chunk.data(), static_cast<size_t>(n));
    }
    return f;
}

HttpReply Usage(const std::string& host) {
    return HttpRequest("http://" + host + std::string(protocol::kAccountPath), HttpVerb::Post, "mode=du&id=alice",
                       4096);
}

bool Answered(const HttpReply& reply) {
    // The text is tested for presence before it is looked into, and "+OK" must stand at its very
    // start.
    return reply.result.Is(HttpCode::Ok) && reply.status == 200 && reply.text && reply.text->rfind("+OK", 0) == 0;
}

// The descriptors of this process connected to `port` on loopback, and whether each is closed on exec.
std::vector<bool> ConnectionsTo(int port) {
    std::vector<bool> closeOnExec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // Files, pipes and other descriptors without a peer fail the first test. The relay's own
        // sockets are open in this process as well, but their peers have other ports, so only the
        // client's end of a connection is counted.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        closeOnExec.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return closeOnExec;
}

// Every test gets a fresh service process with one member, so no archive or connection to it
// carries over. A relay is local to the test body and is therefore gone before TearDown stops the
// service, whose exit code must be 0.
class HttpReuseTest : public test::LoopbackHttpTest {
protected:
    void SetUp() override {
        LoopbackHttpTest::SetUp();
        service_ = std::make_unique<test::ServiceProcess>();
        service_->addMember("alice", "Alice", "pw-alice");
    }
    void TearDown() override {
        EXPECT_EQ(service_->stop(), 0) << service_->log();
        LoopbackHttpTest::TearDown();
    }
    // The four archives, stored through a connection of their own.
    std::vector<Archive> StoreArchives() {
        // The order matters to callers that pick by index: the first archive is the largest, with
        // 3145739 bytes, and the third the smallest, with 40003.
        std::vector<Archive> archives = {
            {protocol::kInterfaceArchive, test::RandomBytes(3 * 1024 * 1024 + 11, 1)},
            {protocol::kWtfArchive, test::RandomBytes(700 * 1024, 2)},
            {protocol::kWdbArchive, test::RandomBytes(40 * 1000 + 3, 3)},
            {protocol::kFontsArchive, test::RandomBytes(1024 * 1024, 4)},
        };
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value; a failed upload is reported and the test goes on.
        for (const Archive& a : archives) EXPECT_TRUE(Upload(service_->httpHost(), a)) << a.names.archiveName;
        return archives;
    }
    std::unique_ptr<test::ServiceProcess> service_;
};

TEST_F(HttpReuseTest, OneConnectionCarriesEveryRequestInTurn) {
    CountingRelay relay(service_->httpPort());
    const std::vector<Archive> archives = {
        {protocol::kInterfaceArchive, test::RandomBytes(2 * 1024 * 1024 + 5, 5)},
        {protocol::kWtfArchive, test::RandomBytes(300 * 1024, 6)},
    };
    for (const Archive& a : archives) ASSERT_TRUE(Upload(relay.host(), a)) << a.names.archiveName;
    EXPECT_TRUE(Answered(Usage(relay.host())));
    // The second round shows that a connection which has carried downloads serves further ones.
    for (int round = 0; round < 2; ++round) {
        for (const Archive& a : archives) {
            SCOPED_TRACE(std::string(a.names.archiveName) + ", round " + std::to_string(round));
            const Fetched f = Download(relay.host(), a.path());
            ASSERT_TRUE(f.opened.Is(OpenCode::Open)) << f.opened.cause;
            EXPECT_EQ(f.status, 200);
            EXPECT_TRUE(f.whole);
            // Compared as a bool, so that a failure does not print megabytes of binary data.
            EXPECT_TRUE(f.body == a.data);
        }
    }
    const HttpReply settings =
        HttpRequest("http://" + relay.host() + std::string(protocol::kSettingsPagePath), HttpVerb::Get, "", 4096);
    EXPECT_TRUE(settings.result.Is(HttpCode::Ok) && settings.text) << settings.result.cause;
    EXPECT_TRUE(Answered(Usage(relay.host())));
    // Two uploads, two usage requests, four downloads and the settings page make nine requests,
    // all on the connection the first upload opened.
    EXPECT_EQ(relay.Connections(), 1);
    // The kept connection is not handed down to programs started later.
    EXPECT_EQ(ConnectionsTo(relay.port()), std::vector<bool>{true});
}

TEST_F(HttpReuseTest, DownloadsAtOnceTakeAConnectionEach) {
    const std::vector<Archive> archives = StoreArchives();
    CountingRelay relay(service_->httpPort());
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> ready{0};
        // One int for each thread, written without a lock and read after the joins; the elements
        // of a vector<bool> would share bytes.
        std::vector<int> good(archives.size(), 0);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < archives.size(); ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                // Lets the downloads start close together so that they overlap. The number of
                // turns is bounded, so a thread that is slow to start delays the others but cannot
                // hang the test.
                for (int spin = 0; ready < static_cast<int>(archives.size()) && spin < 100000; ++spin)
                    std::this_thread::yield();
                const Fetched f = Download(relay.host(), archives[i].path());
                good[i] = f.opened.Is(OpenCode::Open) && f.status == 200 && f.whole && f.body == archives[i].data;
            });
        }
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < archives.size(); ++i)
            EXPECT_TRUE(good[i]) << archives[i].names.archiveName << ", round " << round;
        EXPECT_TRUE(Answered(Usage(relay.host())));
    }
    EXPECT_GE(relay.Connections(), 1);
    // Four is the most that can be open at once, and the second round and the usage requests must
    // not add to it. Fewer is possible when one download ends before another begins, so the count
    // has a range.
    EXPECT_LE(relay.Connections(), static_cast<int>(archives.size()));
}

TEST_F(HttpReuseTest, ATransferThatDidNotEndWholeLeavesNoConnection) {
    const std::vector<Archive> archives = StoreArchives();
    const Archive& big = archives[0];
    const Archive& small = archives[2];
    struct Case {
        const char* name;
        // Ends one transfer badly on the connection that is already open. An ASSERT inside leaves
        // only this function; the checks after it still run.
        std::function<void(CountingRelay&)> fail;
    };
    const std::vector<Case> cases = {
        {"request read up to the cap",
         [&](CountingRelay& relay) {
             // A cap of 100 leaves nearly all of the archive unread. Were the connection kept,
             // those bytes would be taken for the next reply.
             const HttpReply r = HttpRequest("http://" + relay.host() + big.path(), HttpVerb::Get, "", 100);
             EXPECT_TRUE(r.result.Is(HttpCode::Cut)) << r.result.cause;
         }},
        {"request stalled",
         [&](CountingRelay& relay) {
             // The request still reaches the service and only the answer is held back, so the
             // client sees silence on a connection that is open.
             relay.Hold(true);
             const HttpReply r = Usage(relay.host());
             relay.Hold(false);
             EXPECT_NE(r.result.cause.find("bytes moved in"), std::string::npos) << r.result.cause;
         }},
        {"request past its deadline",
         [&](CountingRelay& relay) {
             HttpSettings settings = GetHttpSettings();
             // The settings are shared by the whole process; without restoring them the later
             // cases would run with a stall limit of 30 s.
             const HttpSettings before = settings;
             settings.requestDeadlineSeconds = 1;
             settings.stallSeconds = 30;
             SetHttpSettings(settings);
             relay.Hold(true);
             const HttpReply r = Usage(relay.host());
             relay.Hold(false);
             SetHttpSettings(before);
             EXPECT_TRUE(r.result.Is(HttpCode::Failed)) << r.result.cause;
         }},
        {"download left half-read",
         [&](CountingRelay& relay) {
             HttpDownload download;
             ASSERT_TRUE(download.Open(kAgent, relay.host(), big.path()).Is(OpenCode::Open));
             char chunk[10240];
             // The download goes out of scope after one read, so its destructor has to give up the
             // connection with most of the body outstanding.
             EXPECT_GT(download.Read(chunk, sizeof chunk), 0);
         }},
        {"download aborted",
         [&](CountingRelay& relay) {
             HttpDownload download;
             ASSERT_TRUE(download.Open(kAgent, relay.host(), big.path()).Is(OpenCode::Open));
             char chunk[10240];
             EXPECT_GT(download.Read(chunk, sizeof chunk), 0);
             AbortAllTransfers();
             // Reads may still succeed for a while after the abort, so the loop goes on until one
             // does not. It is bounded by the archive's size, and the result must be -1: a 0 would
             // mean that the body had ended normally.
             long n = 1;
             for (size_t read = 0; n > 0 && read <= big.data.size(); read += static_cast<size_t>(n))
                 n = download.Read(chunk, sizeof chunk);
             // Resumed before the checks, so that the requests after this case work even if a
             // check fails.
             ResumeTransfers();
             EXPECT_EQ(n, -1);
             EXPECT_NE(download.Cause().find("interrupted"), std::string::npos) << download.Cause();
         }},
        {"download with no reply head",
         [&](CountingRelay& relay) {
             relay.Hold(true);
             HttpDownload download;
             // Open waits for the head of the reply, so a silent server makes Open itself fail and
             // not a later read.
             EXPECT_TRUE(download.Open(kAgent, relay.host(), small.path()).Is(OpenCode::NotSent));
             relay.Hold(false);
         }},
        {"upload abandoned mid-body",
         [&](CountingRelay& relay) {
             HttpUpload upload;
             ASSERT_TRUE(upload
                             .Open(kAgent, relay.host(), std::string(protocol::kUploadPath) + "?userid=alice",
                                   kBoundaryLine, 1 << 20)
                             .Is(OpenCode::Open));
             // 1048576 bytes were announced and 100000 written. On a kept connection the service
             // would take the next request for part of the missing 948576.
             EXPECT_TRUE(upload.Write(big.data.data(), 100000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingRelay relay(service_->httpPort());
        // Leaves one idle connection for the failing transfer to take, which the count at the end
        // depends on.
        ASSERT_TRUE(Answered(Usage(relay.host())));
        ASSERT_EQ(relay.Connections(), 1);
        c.fail(relay);
        // The next requests work, on one new connection.
        const Fetched f = Download(relay.host(), small.path());
        EXPECT_TRUE(f.whole && f.body == small.data) << f.opened.cause;
        EXPECT_TRUE(Answered(Usage(relay.host())));
        // The count tells three outcomes apart: 1 would mean that the spoilt connection was used
        // again, 3 that the failing transfer or one of the two later requests opened another.
        EXPECT_EQ(relay.Connections(), 2);
    }
}

TEST_F(HttpReuseTest, AnUploadTakesNoConnectionTheServerMayHaveDroppedMeanwhile) {
    // Its body cannot be sent twice, so it cannot be sent again on a fresh connection once a kept
    // one turns out dead under it. Requests and downloads can: they go on over the old one.
    CountingRelay relay(service_->httpPort());
    ASSERT_TRUE(Answered(Usage(relay.host())));
    // Lets the kept connection grow too old for an upload. Uploads that follow a request at once
    // do share its connection, as the single-connection test shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Marks connection 1 only, since the relay compares numbers: the upload's new connection gets
    // number 2 and is left alone.
    relay.DropOnNextSend();
    EXPECT_TRUE(Upload(relay.host(), {protocol::kWtfArchive, test::RandomBytes(500 * 1024, 7)}));
    EXPECT_EQ(relay.Connections(), 2);
    // Now connection 2 is marked as well. The usage request is sent on it, finds it closed without
    // an answer and is sent again on connection 3; the download below repeats this and ends on
    // connection 4.
    relay.DropOnNextSend();
    EXPECT_TRUE(Answered(Usage(relay.host())));
    EXPECT_EQ(relay.Connections(), 3);
    relay.DropOnNextSend();
    // Names the archive stored by the upload above, so its 512000 bytes also show that the upload
    // arrived whole.
    const Fetched f = Download(relay.host(), std::string(protocol::kDownloadPathPrefix) + "alice/__WTF.zip");
    EXPECT_TRUE(f.status == 200 && f.whole && f.body.size() == 500 * 1024) << f.opened.cause;
    EXPECT_EQ(relay.Connections(), 4);
}

TEST_F(HttpReuseTest, ValidatorsOfTheStoredReplyGet304) {
    const Archive fonts{protocol::kFontsArchive, "fonts v1"};
    ASSERT_TRUE(Upload(service_->httpHost(), fonts));
    CountingRelay relay(service_->httpPort());
    const Fetched first = Download(relay.host(), fonts.path());
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, fonts.data);
    // Asserted because an empty validator sends no header: the cases expecting 304 would then be
    // plain downloads.
    ASSERT_FALSE(first.etag.empty());
    ASSERT_FALSE(first.lastModified.empty());

    struct Case {
        const char* name;
        HttpValidators validators;
        long status;
    };
    // When both validators are sent the tag alone decides: a stale tag brings the whole archive
    // although the date still matches.
    const std::vector<Case> cases = {
        {"its tag", {first.etag, ""}, 304},
        {"its date", {"", first.lastModified}, 304},
        {"both", {first.etag, first.lastModified}, 304},
        {"a stale tag", {"\"stale\"", ""}, 200},
        {"a stale tag and its date", {"\"stale\"", first.lastModified}, 200},
        {"none", {}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpDownload download;
        ASSERT_TRUE(download.Open(kAgent, relay.host(), fonts.path(), c.validators).Is(OpenCode::Open));
        EXPECT_EQ(download.Status(), c.status);
        // Both validators are expected with a 304 too, so a caller can store them again whichever
        // status came.
        EXPECT_EQ(download.ETag(), first.etag);
        EXPECT_EQ(download.LastModified(), first.lastModified);
        std::string body;
        char chunk[10240];
        long n;
        while ((n = download.Read(chunk, sizeof chunk)) > 0) body.append(chunk, static_cast<size_t>(n));
        EXPECT_EQ(n, 0);
        // A 304 has no body, so its first read returns 0 and the text stays empty.
        EXPECT_EQ(body, c.status == 304 ? "" : fonts.data);
    }
    // A 304 ends its exchange like any other reply: the connection stays.
    EXPECT_EQ(relay.Connections(), 1);
}

class HttpValidatorsTest : public test::LoopbackHttpTest {};

TEST_F(HttpValidatorsTest, GoOnTheWireAsTheyAreAndComeBackAsTheyCame) {
    const std::string date = "Sat, 01 Jan 2000 00:00:00 GMT";
    struct Case {
        const char* name;
        HttpValidators validators;
        std::string replyHeaders;
        std::string sentLines;  // after the agent line
        std::string etag, lastModified;
    };
    // Values pass through unchanged, with their quotes, a W/ prefix or a list of two tags. Only
    // the reply's header syntax is undone: the name matches in any letter case, and the blanks
    // around the value are dropped, so "etag:   "a"  " gives "a" with its quotes.
    const std::vector<Case> cases = {
        {"none", {}, "", "", "", ""},
        {"a tag", {"\"v1\"", ""}, "ETag: W/\"v2\"\r\n", "If-None-Match: \"v1\"\r\n", "W/\"v2\"", ""},
        {"a date", {"", date}, "Last-Modified: " + date + "\r\n", "If-Modified-Since: " + date + "\r\n", "", date},
        {"both",
         {"\"a\", \"b\"", date},
         "etag:   \"a\"  \r\nLast-Modified: " + date + "\r\n",
         "If-None-Match: \"a\", \"b\"\r\nIf-Modified-Since: " + date + "\r\n",
         "\"a\"",
         date},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        server.Reply(RawHttpServer::Response(200, "x", true, c.replyHeaders));
        server.Start();
        HttpDownload download;
        ASSERT_TRUE(download.Open(kAgent, server.host(), "/f", c.validators).Is(OpenCode::Open));
        EXPECT_EQ(download.ETag(), c.etag);
        EXPECT_EQ(download.LastModified(), c.lastModified);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The whole head is compared, so an empty validator must leave no line behind, not even
        // one without a value.
        EXPECT_EQ(requests[0].head,
                  "GET /f HTTP/1.1\r\nHost: " + server.host() + "\r\nUser-Agent: Morvel\r\n" + c.sentLines + "\r\n");
    }

    // A validator that would break the request head is refused before anything is sent.
    RawHttpServer server;
    server.Start();
    // A line break inside a value would end its header line and let the rest pass as a header of
    // its own. Both fields are tried, one with a full CR LF and one with a lone line feed at the
    // end.
    for (const HttpValidators& bad : {HttpValidators{"\"v1\"\r\nX-Evil: 1", ""}, HttpValidators{"", date + "\n"}}) {
        HttpDownload download;
        EXPECT_TRUE(download.Open(kAgent, server.host(), "/f", bad).Is(OpenCode::NotSetUp));
        EXPECT_EQ(download.Status(), 0);
    }
    // Shows that the refusal comes before the connection is made, not merely before the request is
    // sent.
    EXPECT_EQ(server.Connections(), 0u);
}

}  // namespace
}  // namespace parlo
