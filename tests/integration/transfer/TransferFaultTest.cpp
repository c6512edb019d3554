// Transfers against servers that fail: every fault ends in its message, the busy flag down,
// no temporary archive left after an upload and the game folder untouched.
#include <gtest/gtest.h>

#include "backup/ArchiveBuilder.h"
#include "commands/CauseLines.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "net/Http.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedPrompter.h"
#include "transfer/DownloadThread.h"
#include "transfer/UploadThread.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::ScriptedPrompter;
using namespace std::chrono_literals;

// A short stall limit for the stalling servers; restored afterwards.
class TransferFault : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetHttpSettings();
        HttpSettings s = saved_;
        s.stallSeconds = 1;
        s.connectTimeoutSeconds = 5;
        SetHttpSettings(s);
        test::MakeGameFolder(dir.path());
        before = test::TreeOf(dir.path());
    }
    void TearDown() override { SetHttpSettings(saved_); }

    // Runs one worker against a server with this script; returns the messages shown.
    std::vector<std::string> Run(bool upload, const RawHttpServer::Script& script, CategoryFlags flags,
                                 const AccountUsage& stored = {}) {
        RawHttpServer server(script);
        server.Start();
        ScriptedPrompter prompter;
        AppContext ctx(test::TestConfig(server.host()));
        ctx.SetUserId("hong");
        ctx.GameFolder() = dir.slashed();
        test::TestView view(ctx, prompter);
        view.usage = stored;
        bool started = upload ? StartUploadWorker(view, view.Workers(), ctx, flags)
                              : StartDownloadWorker(view, view.Workers(), ctx, flags);
        EXPECT_TRUE(started);
        view.Wait();
        EXPECT_FALSE(g_transferBusy.load());
        EXPECT_EQ(view.refreshes.load(), 1);
        EXPECT_FALSE(view.Workers().LastSucceeded());
        requests = server.Requests();
        auto messages = prompter.messages();
        // The usage refresh at the end talks to the same broken server; only the worker's own
        // message is looked at.
        if (!messages.empty()) messages.resize(1);
        return messages;
    }

    void PutArchive(const char* name, const std::string& bytes) {
        test::WriteFile(dir.path() / "Sarvo/Temp" / name, bytes);
    }
    bool TempHas(const char* name) const { return fs::exists(dir.path() / "Sarvo/Temp" / name); }

    test::TempDir dir;
    std::map<std::string, std::string> before;
    std::vector<test::RawRequest> requests;

private:
    HttpSettings saved_;
};

std::string UploadFailed(int code) { return ErrorCodeMessage(kUploadFailedFormat, code); }
std::string DownloadFailed(int code) { return ErrorCodeMessage(kDownloadFailedFormat, code); }
std::string NotAnArchive() {
    return WithCause(kApplyFailedMessage, FormatText(kEntryRefusedCauseFormat, "__Interface.zip"));
}

TEST_F(TransferFault, Upload) {
    struct Case {
        const char* name;
        RawHttpServer::Script script;
        std::string message;
    };
    auto script = [](std::string reply, size_t readLimit = RawHttpServer::kAll, size_t stallAt = RawHttpServer::kAll,
                     std::chrono::milliseconds stall = 0ms) {
        RawHttpServer::Script s;
        s.reply = std::move(reply);
        s.readLimit = readLimit;
        s.keepBody = false;
        s.stallAt = stallAt;
        s.stallFor = stall;
        return s;
    };
    const Case cases[] = {
        {"500 error page", script(RawHttpServer::Response(500, "<html>disk full</html>")), UploadFailed(-11)},
        {"413", script(RawHttpServer::Response(413, "too large")), UploadFailed(-11)},
        {"404", script(RawHttpServer::Response(404, "")), UploadFailed(-11)},
        {"server gone mid-body", script(RawHttpServer::Response(200, "+OK"), 64 * 1024), UploadFailed(-7)},
        {"stalled reply", script(RawHttpServer::Response(200, "+OK"), RawHttpServer::kAll, 0, 9000ms),
         UploadFailed(-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutArchive("__Interface.zip", test::RandomBytes(3 << 20, 3));
        PutArchive("__WTF.zip", test::RandomBytes(1000, 4));
        EXPECT_EQ(Run(true, c.script, kInterfaceBit | kWtfBit), std::vector<std::string>{c.message});
        EXPECT_TRUE(fs::is_empty(dir.path() / "Sarvo/Temp"));
        EXPECT_EQ(test::TreeOf(dir.path()), before);
    }
}

TEST_F(TransferFault, UploadWithoutServerOrArchive) {
    RawHttpServer::Script ok;
    ok.reply = RawHttpServer::Response(200, "+OK");
    // An archive whose size cannot be read: the size message and no connection.
    EXPECT_EQ(Run(true, ok, kWdbBit), std::vector<std::string>{kPacketSizeMessage});
    EXPECT_EQ(requests.size(), 1u);  // only the usage refresh
    EXPECT_EQ(requests[0].body, "mode=du&id=hong");
}

TEST_F(TransferFault, Download) {
    const std::string body = test::RandomBytes(30000, 5);
    struct Case {
        const char* name;
        RawHttpServer::Script script;
        std::string message;
    };
    auto script = [](std::string reply, size_t sendLimit = RawHttpServer::kAll, size_t stallAt = RawHttpServer::kAll,
                     std::chrono::milliseconds stall = 0ms) {
        RawHttpServer::Script s;
        s.reply = std::move(reply);
        s.sendLimit = sendLimit;
        s.stallAt = stallAt;
        s.stallFor = stall;
        return s;
    };
    const Case cases[] = {
        {"404", script(RawHttpServer::Response(404, body)), DownloadFailed(-11)},
        {"500", script(RawHttpServer::Response(500, body)), DownloadFailed(-11)},
        // Without a length of its own, the body has to reach the remembered size.
        {"short body without length", script(RawHttpServer::Response(200, body.substr(0, 20000), false)),
         DownloadFailed(-7)},
        {"body shorter than its length", script(RawHttpServer::Response(200, body), 15000), DownloadFailed(-7)},
        {"stalled body", script(RawHttpServer::Response(200, body), 15000, 15000, 4000ms), DownloadFailed(-7)},
        // Past the remembered size: cut, not stored.
        {"longer body without length", script(RawHttpServer::Response(200, body + body, false)), DownloadFailed(-7)},
        {"not an archive", script(RawHttpServer::Response(200, body)), NotAnArchive()},
    };
    AccountUsage stored;
    stored.storedBytes[kInterface.index] = static_cast<int64_t>(body.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(false, c.script, kInterfaceBit, stored), std::vector<std::string>{c.message});
        EXPECT_EQ(test::TreeOf(dir.path()), before);
        // Only a complete body is kept as an archive.
        EXPECT_EQ(TempHas("__Interface.zip"), c.message == NotAnArchive());
        EXPECT_FALSE(TempHas("__Interface.zip.part"));
        fs::remove(dir.path() / "Sarvo/Temp/__Interface.zip");
    }
}

// A length (or a remembered size) no disk holds: refused before a byte is written, with what it
// needs and what there is.
TEST_F(TransferFault, DownloadThatCannotFitIsRefusedBeforeWriting) {
    const std::string petabyte = std::to_string(int64_t{1} << 50);
    const std::string body = test::RandomBytes(30000, 6);
    struct Case {
        const char* name;
        std::string reply;
        int64_t stored;
    };
    const Case cases[] = {
        {"length of 1 PiB", RawHttpServer::Response(200, body, false, "Content-Length: " + petabyte + "\r\n"), 30000},
        {"no length, 1 PiB remembered", RawHttpServer::Response(200, body, false), int64_t{1} << 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer::Script s;
        s.reply = c.reply;
        AccountUsage stored;
        stored.storedBytes[kInterface.index] = c.stored;
        const std::vector<std::string> shown = Run(false, s, kInterfaceBit, stored);
        ASSERT_EQ(shown.size(), 1u);
        const std::string lead = DownloadFailed(-10) + "\n디스크 공간이 부족합니다: ";
        EXPECT_EQ(shown[0].rfind(lead, 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find("MB 필요, "), std::string::npos) << shown[0];
        EXPECT_FALSE(TempHas("__Interface.zip"));
        EXPECT_FALSE(TempHas("__Interface.zip.part"));
        EXPECT_EQ(test::TreeOf(dir.path()), before);
    }
}

TEST_F(TransferFault, DownloadOrderAndDroppedCategories) {
    RawHttpServer::Script s;
    s.reply = RawHttpServer::Response(200, "0123456789");
    AccountUsage stored;
    stored.storedBytes[kInterface.index] = stored.storedBytes[kWdb.index] = stored.storedBytes[kWtf.index] = 10;
    stored.storedBytes[kFonts.index] = 0;
    // Addon and cache chosen, fonts too but nothing stored for it.
    const std::vector<std::string> shown = Run(false, s, kInterfaceBit | kWtfBit | kWdbBit | kFontsBit, stored);
    ASSERT_EQ(shown.size(), 1u);
    // The fixed text, then the archive that was refused.
    EXPECT_EQ(shown[0].rfind(std::string(kApplyFailedMessage) + "\n압축 파일의 내용을 받아들일 수 없습니다: __", 0), 0u)
        << shown[0];
    // What the service stores now (this reply is no usage: the remembered sizes stand), the three
    // archives at once, the refresh.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].body, "mode=du&id=hong");
    std::set<std::string> gets;
    for (size_t i = 1; i < 4; ++i)
        gets.insert(requests[i].RequestLine().substr(0, requests[i].RequestLine().find(" HTTP/")));
    EXPECT_EQ(gets,
              (std::set<std::string>{"GET /Morvel/UserData/hong/__Interface.zip", "GET /Morvel/UserData/hong/__WDB.zip",
                                     "GET /Morvel/UserData/hong/__WTF.zip"}));
    EXPECT_EQ(requests[4].body, "mode=du&id=hong");
    EXPECT_EQ(test::TreeOf(dir.path()), before);

    // Nothing stored for any chosen category: no connection but the usage queries.
    EXPECT_EQ(Run(false, s, kFontsBit, stored), std::vector<std::string>{kNothingToDownloadMessage});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "mode=du&id=hong");
    EXPECT_EQ(requests[1].body, "mode=du&id=hong");
}

TEST_F(TransferFault, DownloadTakesTheReplyLengthOverTheRememberedSize) {
    // The archive on the service is smaller than the size remembered from the last refresh (a
    // backup made elsewhere since): it arrives whole, replaces last time's and is restored.
    test::TempDir elsewhere;
    test::MakeGameFolder(elsewhere.path());
    test::WriteFile(elsewhere.path() / "Interface/AddOns/New/New.lua", "-- new");
    ASSERT_TRUE(BuildCategoryArchive(elsewhere.slashed(), kInterface).Is(BuildCode::Built));
    const std::string archive = test::ReadFile(elsewhere.path() / "Sarvo/Temp/__Interface.zip");
    PutArchive("__Interface.zip", test::RandomBytes(archive.size() * 3, 6));  // last time's

    RawHttpServer server;
    server.OnRequest([&](const test::RawRequest& r, RawHttpServer::Script& s) {
        s.reply = r.RequestLine().find("__Interface.zip") != std::string::npos ? RawHttpServer::Response(200, archive)
                                                                               : RawHttpServer::Response(200, "+OK");
    });
    server.Start();
    ScriptedPrompter prompter;
    AppContext ctx(test::TestConfig(server.host()));
    ctx.SetUserId("hong");
    ctx.GameFolder() = dir.slashed();
    test::TestView view(ctx, prompter);
    view.usage.storedBytes[kInterface.index] = static_cast<int64_t>(archive.size()) + 4000;
    ASSERT_TRUE(StartDownloadWorker(view, view.Workers(), ctx, kInterfaceBit));
    view.Wait();
    ASSERT_FALSE(prompter.messages().empty());
    EXPECT_EQ(prompter.messages()[0], kDownloadDoneMessage);
    EXPECT_EQ(test::ReadFile(dir.path() / "Interface/AddOns/New/New.lua"), "-- new");
    EXPECT_TRUE(test::ReadFile(dir.path() / "Sarvo/Temp/__Interface.zip") == archive);
    EXPECT_FALSE(TempHas("__Interface.zip.part"));
    // The bar is measured against the length that came.
    const auto progress = view.progress();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2].done, archive.size());
    EXPECT_EQ(progress[progress.size() - 2].total, static_cast<int64_t>(archive.size()));
}

TEST_F(TransferFault, DownloadOfADeadHost) {
    // Nothing listens on the port once the server is gone.
    uint16_t port;
    {
        RawHttpServer gone;
        gone.Start();
        port = gone.port();
    }
    ScriptedPrompter prompter;
    AppContext ctx(test::TestConfig("127.0.0.1:" + std::to_string(port)));
    ctx.SetUserId("hong");
    ctx.GameFolder() = dir.slashed();
    test::TestView view(ctx, prompter);
    view.usage.storedBytes[kWtf.index] = 100;
    ASSERT_TRUE(StartDownloadWorker(view, view.Workers(), ctx, kWtfBit));
    view.Wait();
    EXPECT_EQ(prompter.messages(), (std::vector<std::string>{DownloadFailed(-5), kTemporaryFailureMessage}));
    EXPECT_FALSE(g_transferBusy.load());
    EXPECT_EQ(test::TreeOf(dir.path()), before);
}

}  // namespace
}  // namespace parlo
