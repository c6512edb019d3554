// The streaming GET and POST of the transfer workers against a raw server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpTest.h"
#include "net/Http.h"
#include "support/RandomBytes.h"
#include "support/RawHttpServer.h"

namespace parlo {
namespace {

using test::RawHttpServer;
using namespace std::chrono_literals;

// A whole header line without its line end. The upload tests pass it to Open and expect it back
// unchanged between User-Agent and Content-Length.
const std::string kBoundaryLine = "Content-Type: multipart/form-data, boundary=AaB03x";

// The base fixture sets the stall limit to 1 second, so the 20s stalls scripted below run into it
// instead of holding up the tests.
class HttpStreamTest : public test::LoopbackHttpTest {};

// Reads the whole body in 10240-byte chunks; the last result (0 or -1) goes to `end`.
std::string ReadAll(HttpDownload& download, long& end) {
    std::string body;
    std::vector<char> chunk(10240);
    while ((end = download.Read(chunk.data(), chunk.size())) > 0) body.append(chunk.data(), end);
    // After a failure this is the part that arrived before it, so callers have to look at `end` as
    // well.
    return body;
}

TEST_F(HttpStreamTest, DownloadReadsTheBodyInChunks) {
    // 3145745 bytes are not a multiple of the 10240-byte chunk: 307 full chunks leave 2065 bytes,
    // so a short last read is covered too.
    const std::string archive = test::RandomBytes(3 * 1024 * 1024 + 17, 1);
    struct Case {
        const char* name;
        std::string reply;
        long status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"archive", RawHttpServer::Response(200, archive), 200, archive},
        {"no length, ends at close", RawHttpServer::Response(200, archive, false), 200, archive},
        {"error page", RawHttpServer::Response(404, "not here"), 404, "not here"},
        {"empty", RawHttpServer::Response(200, ""), 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        server.Reply(c.reply);
        server.Start();
        HttpDownload download;
        // A 404 still counts as opened: the status and the error page are handed to the caller
        // like any other reply.
        ASSERT_TRUE(download.Open("Morvel", server.host(), "/Morvel/UserData/abc/__WTF.zip").Is(OpenCode::Open));
        EXPECT_EQ(download.Status(), c.status);
        // Starts at a value the loop in ReadAll can't end with, so the check for 0 below proves
        // that it was set there.
        long end = 1;
        EXPECT_EQ(ReadAll(download, end), c.body);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(download.Read(nullptr, 10), 0);  // stays at the end
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The head is compared as a whole, so an extra header or a changed order fails here.
        EXPECT_EQ(requests[0].head, "GET /Morvel/UserData/abc/__WTF.zip HTTP/1.1\r\nHost: " + server.host() +
                                        "\r\nUser-Agent: Morvel\r\n\r\n");
    }
}

TEST_F(HttpStreamTest, DownloadReportsLostBodies) {
    const std::string reply = RawHttpServer::Response(200, test::RandomBytes(1000000, 2));
    struct Case {
        const char* name;
        RawHttpServer::Script script;
    };
    // Both cuts fall inside the body, after the head: the first leaves out the last 1000 bytes,
    // the second stops halfway. The reply declares its length, which is what tells a cut body from
    // one that simply ends at close.
    const std::vector<Case> cases = {
        {"cut short", {.reply = reply, .sendLimit = reply.size() - 1000}},
        {"stalls mid-body", {.stallAt = reply.size() / 2, .stallFor = 20s, .reply = reply}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.script);
        server.Start();
        HttpDownload download;
        ASSERT_TRUE(download.Open("Morvel", server.host(), "/f").Is(OpenCode::Open));
        long end = 0;
        const std::string body = ReadAll(download, end);
        // A lost body has to end in -1, because 0 would pass the partial data off as complete.
        EXPECT_EQ(end, -1);
        EXPECT_LT(body.size(), 1000000u);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix check.
        EXPECT_EQ(download.Cause().rfind("GET http://" + server.host() + "/f: ", 0), 0u) << download.Cause();
    }
}

TEST_F(HttpStreamTest, DownloadOpenFailures) {
    RawHttpServer silent({.stallAt = 0, .stallFor = 20s, .reply = RawHttpServer::Response(200, "late")});
    RawHttpServer mute;  // reads the request, closes without a word
    test::RefusedPort refused;
    silent.Start();
    mute.Start();
    struct Case {
        const char* name;
        std::string host, path;
        OpenCode code;
        const char* cause;
    };
    // NotSent is expected even where a server took the connection and read the request, as long as
    // no reply came back. The bad paths point at a running server, so the path alone can be the
    // reason for BadAddress.
    const std::vector<Case> cases = {
        {"refused", refused.host(), "/f", OpenCode::NotSent, "Couldn't connect"},
        {"no reply", mute.host(), "/f", OpenCode::NotSent, "Server returned nothing"},
        {"silent server", silent.host(), "/f", OpenCode::NotSent, "bytes moved in"},
        {"host with a path", "127.0.0.1/x", "/f", OpenCode::BadAddress, "not a usable address"},
        {"host with user info", "user@127.0.0.1", "/f", OpenCode::BadAddress, "not a usable address"},
        {"path without slash", mute.host(), "f", OpenCode::BadAddress, "not a usable address"},
        {"path with a space", mute.host(), "/a b", OpenCode::BadAddress, "not a usable address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpDownload download;
        const Result<OpenCode> opened = download.Open("Morvel", c.host, c.path);
        EXPECT_EQ(opened.code, c.code);
        EXPECT_NE(opened.cause.find(c.cause), std::string::npos) << opened.cause;
        char byte;
        // After a failed Open a read must give -1 and not 0, or the caller would see an empty but
        // successful download.
        EXPECT_EQ(download.Read(&byte, 1), -1);
    }
}

TEST_F(HttpStreamTest, UploadSendsTheDeclaredBody) {
    const std::string body = test::RandomBytes(2 * 1024 * 1024 + 5, 3);
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(201, "stored"));
    server.Start();
    HttpUpload upload;
    ASSERT_TRUE(upload
                    .Open("Morvel", server.host(), "/Morvel/html/post.php?userid=a%20b", kBoundaryLine,
                          static_cast<int64_t>(body.size()))
                    .Is(OpenCode::Open));
    // Uneven pieces, including an empty one.
    size_t done = 0;
    for (size_t piece : {143ul, 0ul, 10240ul, 1ul, 600000ul}) {
        ASSERT_TRUE(upload.Write(body.data() + done, piece));
        done += piece;
    }
    // The pieces above cover 610384 bytes. The remaining 1486773 go out as 145 pieces of 10240 and
    // a last one of 1973, which the min cuts to fit the declared length exactly.
    while (done < body.size()) {
        const size_t piece = std::min<size_t>(10240, body.size() - done);
        ASSERT_TRUE(upload.Write(body.data() + done, piece));
        done += piece;
    }
    // All bytes are written, but the status stays 0 until Finish has taken in the reply.
    EXPECT_EQ(upload.Status(), 0);
    ASSERT_TRUE(upload.Finish());
    EXPECT_EQ(upload.Status(), 201);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The query must arrive as it was given: %20 is neither decoded nor escaped a second time.
    EXPECT_EQ(requests[0].head, "POST /Morvel/html/post.php?userid=a%20b HTTP/1.1\r\nHost: " + server.host() +
                                    "\r\nUser-Agent: Morvel\r\n" + kBoundaryLine +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_TRUE(requests[0].complete);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two megabytes of random bytes.
    EXPECT_TRUE(requests[0].body == body);
}

TEST_F(HttpStreamTest, UploadHoldsToTheDeclaredLength) {
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, ""));
    server.Start();
    {
        HttpUpload upload;  // nothing declared, nothing written
        ASSERT_TRUE(upload.Open("Morvel", server.host(), "/p", kBoundaryLine, 0).Is(OpenCode::Open));
        EXPECT_TRUE(upload.Write("", 0));
        EXPECT_TRUE(upload.Finish());
        EXPECT_EQ(upload.Status(), 200);
        // Index 0 is this block's request because the block runs first; the later ones use the
        // same server.
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_EQ(server.Requests()[0].Header("Content-Length"), "0");
    }
    {
        HttpUpload upload;  // more than declared
        ASSERT_TRUE(upload.Open("Morvel", server.host(), "/p", kBoundaryLine, 10).Is(OpenCode::Open));
        EXPECT_TRUE(upload.Write("0123456", 7));
        // 7 + 4 = 11 bytes exceed the declared 10, so this write is refused, and the upload can't
        // be finished afterwards either.
        EXPECT_FALSE(upload.Write("7890", 4));
        EXPECT_FALSE(upload.Finish());
    }
    {
        HttpUpload upload;  // fewer than declared
        ASSERT_TRUE(upload.Open("Morvel", server.host(), "/p", kBoundaryLine, 10).Is(OpenCode::Open));
        EXPECT_TRUE(upload.Write("0123456", 7));
        // With 3 of the 10 bytes missing, Finish has to fail, and no status may be reported.
        EXPECT_FALSE(upload.Finish());
        EXPECT_EQ(upload.Status(), 0);
    }
}

TEST_F(HttpStreamTest, UploadFailsWhenTheServerGoesAway) {
    const size_t total = 64 * 1024 * 1024;  // more than the socket buffers can swallow
    // The total is exactly 1024 of these pieces, so the loop below never offers more than was
    // declared.
    const std::string piece = test::RandomBytes(64 * 1024, 4);
    struct Case {
        const char* name;
        RawHttpServer::Script script;
    };
    // Both servers stop reading after 100000 bytes. The first then closes; the second keeps the
    // connection open, so only the client's stall limit can end the upload.
    const std::vector<Case> cases = {
        {"closes mid-body", {.readLimit = 100000}},
        {"stops reading", {.readLimit = 100000, .stallAt = 0, .stallFor = 20s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.script);
        server.Start();
        HttpUpload upload;
        ASSERT_TRUE(upload.Open("Morvel", server.host(), "/p", kBoundaryLine, total).Is(OpenCode::Open));
        size_t sent = 0;
        while (sent < total && upload.Write(piece.data(), piece.size())) sent += piece.size();
        // Reaching the total would mean that no write noticed the loss.
        EXPECT_LT(sent, total);
        EXPECT_FALSE(upload.Finish());
    }
}

TEST_F(HttpStreamTest, UploadOpenFailures) {
    test::RefusedPort refused;
    RawHttpServer server;
    server.Start();
    struct Case {
        const char* name;
        std::string host, path, header;
        OpenCode code;
    };
    const std::vector<Case> cases = {
        {"refused", refused.host(), "/p", kBoundaryLine, OpenCode::NotSent},
        {"host with a path", "127.0.0.1/x", "/p", kBoundaryLine, OpenCode::BadAddress},
        {"header smuggling a second line", server.host(), "/p", kBoundaryLine + "\r\nX-Evil: 1",
         OpenCode::HeaderRefused},
        {"empty header", server.host(), "/p", "", OpenCode::HeaderRefused},
    };
    for (const auto& c : cases) {
        // With length 100 the one-byte Write below can fail only because of the failed Open; with
        // 0 it would also exceed the length. Open must return the same code for both.
        for (int64_t total : {100, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(total));
            HttpUpload upload;
            EXPECT_EQ(upload.Open("Morvel", c.host, c.path, c.header, total).code, c.code);
            EXPECT_FALSE(upload.Write("x", 1));
            EXPECT_FALSE(upload.Finish());
        }
    }
    // The two header cases name this running server, and their refusal must come before any
    // request reaches it.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpStreamTest, TransfersRunOnSeveralThreads) {
    // Every thread gets a body of its own, so crossed handles would show.
    auto archiveOf = [](const std::string& path) { return test::RandomBytes(512 * 1024 + path.size(), path.back()); };
    RawHttpServer files, posts;
    files.OnRequest([&](const test::RawRequest& request, RawHttpServer::Script& script) {
        // For "GET /f3 HTTP/1.1" the path starts at 4 and the next space is at 7, so substr(4, 3)
        // gives "/f3".
        const std::string line = request.RequestLine();
        script.reply = RawHttpServer::Response(200, archiveOf(line.substr(4, line.find(' ', 4) - 4)));
    });
    posts.Reply(RawHttpServer::Response(200, "ok"));
    files.Start();
    posts.Start();
    constexpr int kThreads = 6;
    // Elements of vector<bool> share bytes, so threads setting neighbours would race; each int is
    // a separate memory location.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            // The last character seeds the bytes. All paths have three characters and so all
            // bodies 524291 bytes, which leaves only the content to tell them apart.
            const std::string path = "/f" + std::to_string(t);
            const std::string archive = archiveOf(path);
            HttpDownload download;
            long end = 1;
            // The order matters: `end` has its final value only once ReadAll has returned.
            const bool fetched = download.Open("Morvel", files.host(), path).Is(OpenCode::Open) &&
                                 ReadAll(download, end) == archive && end == 0;
            HttpUpload upload;
            const bool posted =
                upload.Open("Morvel", posts.host(), path, kBoundaryLine, archive.size()).Is(OpenCode::Open) &&
                upload.Write(archive.data(), archive.size()) && upload.Finish();
            good[t] = fetched && posted;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(good[t]) << "thread " << t;
    for (const auto& request : posts.Requests()) {
        // Requests may be recorded in any order, so the expected body is derived from the path in
        // each request line. It starts at 5 here, after "POST ".
        const std::string line = request.RequestLine();
        EXPECT_TRUE(request.body == archiveOf(line.substr(5, line.find(' ', 5) - 5))) << line;
    }
}

}  // namespace
}  // namespace parlo
