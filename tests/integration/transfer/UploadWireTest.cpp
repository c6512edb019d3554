// The upload body as it reaches the wire, byte for byte.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/Texts.h"
#include "commands/Wording.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedPrompter.h"
#include "transfer/UploadThread.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Msg;
using test::RawHttpServer;
using test::ScriptedPrompter;

// Spells one multipart part out by hand. For UserFile002 and __WTF.zip the frame around the
// content takes 154 bytes: 152 before it and the CR LF after it. __Interface.zip is six characters
// longer and gives 160.
std::string Part(const std::string& field, const std::string& file, const std::string& bytes) {
    return "--AaB03x\r\n"
           "content-disposition: form-data; name=\"" +
           field + "\"; filename=\"" + file +
           "\"\r\n"
           "Content-Type: multipart/mixed\r\n"
           "Content-Transfer-Encoding: binary\r\n\r\n" +
           bytes + "\r\n";
}

// Each case writes its archives, builds the expected body from the same bytes, runs the upload
// worker against the raw server, then checks the request, the progress calls and the end state.
TEST(UploadWire, BodyLengthAndProgress) {
    struct Archive {
        const char* field;
        const char* file;
        size_t size;
    };
    struct Case {
        const char* name;
        CategoryFlags flags;
        std::string userId;
        std::string pathId;
        std::vector<Archive> archives;  // in the order they must appear
        // Everything in the body but the archive contents: the part frames and the 12-byte closing
        // text. For all four it is 160 + 154 + 154 + 156 + 12 = 636.
        int64_t headerBytes;
    };
    // The sizes sit around the chunk length: 25000 takes three chunks, 10240 exactly one, 1 a
    // short one and 0 none, though its part is still sent.
    const Case cases[] = {
        {"WTF alone", kWtfBit, "hong", "hong", {{"UserFile002", "__WTF.zip", 700}}, 154 + 12},
        {"all four",
         kFontsBit | kInterfaceBit | kWdbBit | kWtfBit,
         "a&b c",
         "a%26b%20c",
         {{"UserFile001", "__Interface.zip", 25000},
          {"UserFile002", "__WTF.zip", 1},
          {"UserFile003", "__WDB.zip", 10240},
          {"UserFile004", "__Fonts.zip", 0}},
         636},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir.path() / "Sarvo/Temp");
        std::string expected;
        int64_t sizes = 0;
        // A new seed per archive gives each its own content, so the right frames around the wrong
        // bytes do not match.
        unsigned seed = 10;
        for (const Archive& a : c.archives) {
            const std::string bytes = test::RandomBytes(a.size, seed++);
            test::WriteFile(dir.path() / "Sarvo/Temp" / a.file, bytes);
            expected += Part(a.field, a.file, bytes);
            sizes += static_cast<int64_t>(a.size);
        }
        expected += "--AaB03x\r\n\r\n";
        // Checks the expected text against the hand-counted frame before the client is measured
        // against it.
        ASSERT_EQ(static_cast<int64_t>(expected.size()), c.headerBytes + sizes);

        RawHttpServer server;
        server.Reply(RawHttpServer::Response(200, "+OK<br>"));
        server.Start();
        ScriptedPrompter prompter;
        AppContext ctx(test::TestConfig(server.host()));
        ctx.SetUserId(c.userId);
        ctx.GameFolder() = dir.slashed();
        test::TestView view(ctx, prompter);
        ASSERT_TRUE(StartUploadWorker(view, view.Workers(), ctx, c.flags));
        // The worker has its own copy of the game folder.
        ctx.GameFolder() = "/nonexistent/";
        view.Wait();

        ASSERT_TRUE(server.WaitForRequests(2));
        const auto requests = server.Requests();
        const test::RawRequest& post = requests[0];
        // The id is percent-encoded here and in the refresh body alike: a raw & in "a&b c" would
        // end the value, and the space becomes %20, not +.
        EXPECT_EQ(post.RequestLine(), "POST /Morvel/html/post.php?userid=" + c.pathId + " HTTP/1.1");
        EXPECT_EQ(post.Header("Content-Type").value_or(""), "multipart/form-data, boundary=AaB03x");
        EXPECT_EQ(post.Header("Content-Length").value_or(""), std::to_string(expected.size()));
        EXPECT_FALSE(post.Header("Transfer-Encoding").has_value());
        EXPECT_TRUE(post.complete);
        // Compared as a bool, since EXPECT_EQ would print both binary bodies on a mismatch.
        EXPECT_TRUE(post.body == expected) << "body differs: " << post.body.size() << " vs " << expected.size();
        EXPECT_EQ(requests[1].body, "mode=du&id=" + c.pathId);

        const auto progress = view.progress();
        ASSERT_FALSE(progress.empty());
        // One call per header, per 10240-byte chunk, per CR LF and for the closing text.
        size_t calls = 1;
        // Adding 10239 rounds up: 25000 bytes give 35239 / 10240 = 3 chunks, so 5 calls, and an
        // empty archive 2. All four make 5 + 3 + 3 + 2, plus the closing text, 14.
        for (const Archive& a : c.archives) calls += 2 + (a.size + 10239) / 10240;
        EXPECT_EQ(progress.size(), calls);
        for (const auto& p : progress) {
            EXPECT_EQ(p.mode, ProgressMode::Percent);
            EXPECT_EQ(p.total, static_cast<int64_t>(expected.size()));
        }
        EXPECT_EQ(progress.back().done, expected.size());

        EXPECT_EQ(prompter.events(), std::vector<ScriptedPrompter::Event>{Msg(kUploadDoneMessage)});
        EXPECT_TRUE(fs::is_empty(dir.path() / "Sarvo/Temp"));
        EXPECT_EQ(view.refreshes.load(), 1);
        // The refresh runs while the busy flag is still up; the flag is down once Wait has
        // returned.
        EXPECT_TRUE(view.busyAtRefresh.load());
        EXPECT_FALSE(g_transferBusy.load());
        EXPECT_TRUE(view.Workers().LastSucceeded());
    }
}

}  // namespace
}  // namespace parlo

namespace parlo {
namespace {

// Calls the steps of CUploadThread directly, without the worker, so that the length and the
// sending can be checked apart.
TEST(UploadSteps, LengthIn64BitsAndAnArchiveGoneAfterTheLength) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "Sarvo/Temp");
    // A sparse archive of 2.5 GiB: its length must not turn negative.
    const uintmax_t big = (5ULL << 30) / 2;
    { std::ofstream(dir.path() / "Sarvo/Temp/__Interface.zip"); }
    // resize_file needs an existing file, hence the empty stream above. 2684354560 bytes exceed
    // the signed 32-bit maximum of 2147483647.
    fs::resize_file(dir.path() / "Sarvo/Temp/__Interface.zip", big);
    test::WriteFile(dir.path() / "Sarvo/Temp/__WTF.zip", "wtf");

    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, "+OK"));
    server.Start();
    ScriptedPrompter prompter;
    AppContext ctx(test::TestConfig(server.host()));
    ctx.GameFolder() = dir.slashed();
    test::TestView view(ctx, prompter);

    CUploadThread upload(view, MakeTransferJob(ctx, kInterfaceBit | kWtfBit));
    ASSERT_TRUE(upload.ComputeUploadLength().Is(UploadCode::Done));
    // 160 and 154 are the frames of the two parts, 3 the content "wtf" and 12 the closing text:
    // 2684354889 in all.
    EXPECT_EQ(upload.TotalLength(), static_cast<int64_t>(160 + big + 154 + 3 + 12));

    CUploadThread missing(view, MakeTransferJob(ctx, kWdbBit));
    const Result<UploadCode> unknown = missing.ComputeUploadLength();
    EXPECT_TRUE(unknown.Is(UploadCode::LengthUnknown));
    EXPECT_NE(unknown.cause.find("Sarvo/Temp/__WDB.zip: No such file"), std::string::npos) << unknown.cause;

    // Removed after the length was computed: the part fails before any byte of it is sent.
    CUploadThread gone(view, MakeTransferJob(ctx, kWtfBit));
    ASSERT_TRUE(gone.ComputeUploadLength().Is(UploadCode::Done));
    EXPECT_EQ(gone.TotalLength(), 154 + 3 + 12);
    fs::remove(dir.path() / "Sarvo/Temp/__WTF.zip");
    EXPECT_TRUE(gone.UploadArchives().Is(UploadCode::ArchiveMissing));
    // The two earlier objects only computed lengths, so the first request is this one: opened, but
    // with no body byte behind it.
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_FALSE(server.Requests()[0].complete);  // abandoned, never ended
    EXPECT_EQ(server.Requests()[0].bodyBytes, 0u);
}

}  // namespace
}  // namespace parlo
