/*
 * Checks how the server's settings page becomes fields of AppContext and what start-up makes of
 * the outcome. Most tests hand a page to Fixture, which runs ApplyServerSettings and then
 * AcceptServerSettings with a scripted prompter and a recording desktop, so that messages, opened
 * addresses and exit codes can be read back. The last test takes the whole RunStartup path against
 * a local HTTP server and so has to reset the process-wide g_appContext between runs.
 */
#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "commands/Startup.h"
#include "commands/Texts.h"
#include "net/TextHelpers.h"
#include "platform/Desktop.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedPrompter.h"

using parlo::AppContext;
using parlo::SettingsCode;
using parlo::test::ScriptedPrompter;

namespace {

// Notes addresses and exit codes in call order instead of acting on them. ExitProcess returns
// here, so the test process survives and the code after the call still runs.
class RecordingDesktop : public parlo::Desktop {
public:
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void ExitProcess(int code) override { exitCodes.push_back(code); }
    std::vector<std::string> urls;
    std::vector<int> exitCodes;
};

// The tables build a new one for each page: a setting the page does not load must be seen at its
// initial 0 or "", not at a value left by the page before.
struct Fixture {
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    AppContext context;
    explicit Fixture(parlo::Config config = parlo::DefaultConfig()) : context(config) {}
    // The settings step as start-up runs it: the page read, then what start-up makes of it.
    SettingsCode Apply(const std::string& page) {
        const parlo::Result<SettingsCode> r = context.ApplyServerSettings(page);
        // Runs whatever the code is, so a Loaded page must also prove that acceptance stays
        // silent.
        parlo::AcceptServerSettings(context, r, prompter, desktop);
        return r.code;
    }
};

TEST(ServerSettings, ReadsKnownKeysWithTheirConversions) {
    Fixture f;
    EXPECT_EQ(f.Apply("MAX_UPLOAD_LIMIT=20<br>DOWNLOAD_INTERVAL=5<br>DOWNLOAD_ADDPOINT_ENABLE=Y<br>"
                      "DOWNLOAD_DEFAULT_SIZE=3<br>SIZE_FOR_ADDPOINT=4<br>POINT_FOR_DNLOAD=-7<br>"
                      "POINT_FOR_EXCEED=  8x<br>POINT_FOR_WDB=abc<br>CRRT_VERSION=1.2"),
              SettingsCode::Loaded);
    // Sizes are multiplied by 1,000,000, not by 1,048,576: 20 becomes 20000000.
    EXPECT_EQ(f.context.maxUploadLimit, 20000000);
    // Multiplied by 60: 5 becomes 300.
    EXPECT_EQ(f.context.downloadInterval, 300);
    EXPECT_EQ(f.context.downloadAddpointEnable, "Y");
    EXPECT_EQ(f.context.downloadDefaultSize, 3000000);
    EXPECT_EQ(f.context.sizeForAddpoint, 4000000);
    EXPECT_EQ(f.context.pointForDnload, -7);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 8x" gives 8. Text without digits, as "abc" below, gives 0 and does not fail the page.
    EXPECT_EQ(f.context.pointForExceed, 8);
    EXPECT_EQ(f.context.pointForWdb, 0);
    EXPECT_TRUE(f.prompter.events().empty());
    EXPECT_TRUE(f.desktop.exitCodes.empty());
}

TEST(ServerSettings, LineRules) {
    struct {
        const char* page;
        int result;
        // Needs 64 bits: 4000 times 1,000,000 is above 2147483647, the largest 32-bit signed
        // value.
        int64_t limit;
        const char* addpoint;
    } cases[] = {
        // result: 1 loaded, 0 failed
        {"MAX_UPLOAD_LIMIT=1<br>MAX_UPLOAD_LIMIT=2", 1, 2000000, ""},  // later line wins
        {"<br>\nMAX_UPLOAD_LIMIT=5", 1, 0, ""},                        // line break before key
        {" MAX_UPLOAD_LIMIT=5", 1, 0, ""},                             // space before key
        {"MAX_UPLOAD_LIMIT =5", 1, 0, ""},                             // space before "="
        {"MAX_UPLOAD_LIMIT==5", 1, 5000000, ""},                       // empty pieces skipped
        {"MAX_UPLOAD_LIMIT=5=6", 1, 5000000, ""},
        {"MAX_UPLOAD_LIMIT", 1, 0, ""},  // key alone: empty value
        {"DOWNLOAD_ADDPOINT_ENABLE="
         "0123456789012345678901234567890123456789012345678901",
         1, 0, "012345678901234567890123456789012345678901234567"},  // value cut to 48
        {"UNKNOWN=1<br>MAX_UPLOAD_LIMIT=3", 1, 3000000, ""},
        {"MAX_UPLOAD_LIMIT=4000", 1, 4000000000LL, ""},  // no 32-bit wrap
        {"<br><br>", 0, 0, ""},                          // nothing but separators
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Fixture f;
        EXPECT_EQ(static_cast<int>(f.Apply(c.page)), c.result);
        EXPECT_EQ(f.context.maxUploadLimit, c.limit);
        EXPECT_EQ(f.context.downloadAddpointEnable, c.addpoint);
    }
}

TEST(ServerSettings, LongLinesAreCutTo98Characters) {
    // A 98-character line keeps only "MAX_UPLOAD_LIMIT=" plus the first 81 digits of its value... which
    // the key/value cut then shortens to 48 characters.
    Fixture f;
    // The key and its "=" take 25 characters, so 73 of the 100 v's fit into the 98; the value cut
    // then keeps 48 of them.
    std::string line = "DOWNLOAD_ADDPOINT_ENABLE=" + std::string(100, 'v');
    EXPECT_EQ(f.Apply(line), SettingsCode::Loaded);
    EXPECT_EQ(f.context.downloadAddpointEnable, std::string(48, 'v'));
    // The cut line loses what stood behind character 98: a second "=" there is never seen.
    Fixture g;
    // 14 characters of key and "=" plus 84 blanks make exactly 98, so "=7" starts just behind the
    // cut. The blanks alone read as 0.
    std::string padded = "POINT_FOR_WDB=" + std::string(84, ' ') + "=7";
    EXPECT_EQ(g.Apply(padded), SettingsCode::Loaded);
    EXPECT_EQ(g.context.pointForWdb, 0);
}

TEST(ServerSettings, OverLongPageLoadsNothingButSucceeds) {
    Fixture f;
    // The 22 characters in front push the page over kSplitTokenMaxText. They hold a well-formed
    // setting, which shows that such a page is dropped whole and not read up to the limit.
    std::string page = "MAX_UPLOAD_LIMIT=5<br>" + std::string(parlo::kSplitTokenMaxText, 'x');
    EXPECT_EQ(f.Apply(page), SettingsCode::Loaded);
    EXPECT_EQ(f.context.maxUploadLimit, 0);
}

TEST(ServerSettings, OtherVersionPromptsOpensTheBoardAndExits) {
    struct {
        const char* page;
        const char* message;
        // Lines take effect in page order until the version differs: a limit ahead of CRRT_VERSION
        // stays loaded, one behind it is not reached and remains 0.
        int64_t limitAfter;
    } cases[] = {
        {"CRRT_VERSION=1.3<br>MAX_UPLOAD_LIMIT=20", "Parlo VER 1.3 으로 다운로드하여 사용하시기 바랍니다.", 0},
        {"MAX_UPLOAD_LIMIT=20<br>CRRT_VERSION=1.2 ", "Parlo VER 1.2  으로 다운로드하여 사용하시기 바랍니다.", 20000000},
        {"CRRT_VERSION", "Parlo VER  으로 다운로드하여 사용하시기 바랍니다.", 0},
    };
    // The version is compared as raw text. "1.2 " with its trailing blank already differs from
    // "1.2", and the blank is carried into the message; a key without a value counts as an empty
    // version.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        parlo::Config config = parlo::DefaultConfig();
        // Set to a host and port of its own, so that the address expected below can only come from
        // the configuration.
        config.portalHost = "portal.example:8080";
        Fixture f(config);
        EXPECT_EQ(f.Apply(c.page), SettingsCode::OtherVersion);
        EXPECT_EQ(f.prompter.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(f.desktop.urls,
                  std::vector<std::string>{"http://portal.example:8080/board/powerbbs.php?come_idx=1206"});
        // Comparing the whole list also catches a second exit call.
        EXPECT_EQ(f.desktop.exitCodes, std::vector<int>{-1});
        EXPECT_EQ(f.context.maxUploadLimit, c.limitAfter);
    }
    // The matching version stands first here, so the limit loads only if reading goes on after it.
    Fixture same;
    EXPECT_EQ(same.Apply("CRRT_VERSION=1.2<br>MAX_UPLOAD_LIMIT=7"), SettingsCode::Loaded);
    EXPECT_EQ(same.context.maxUploadLimit, 7000000);
    EXPECT_TRUE(same.desktop.exitCodes.empty());
}

// The page is fetched over HTTP from the backup host; no page means failure.
TEST(ServerSettings, FetchesThePageAndStartupReportsFailures) {
    parlo::test::RawHttpServer server;
    std::string page = "MAX_UPLOAD_LIMIT=20<br>CRRT_VERSION=1.2";
    server.OnRequest([&](const parlo::test::RawRequest& request, parlo::test::RawHttpServer::Script& script) {
        // rfind with position 0 tests for a prefix. The blank at the end closes the path, so a
        // longer path or an added query gets the 404.
        const bool known = request.RequestLine().rfind("GET /Morvel/html/new_config.php ", 0) == 0;
        script.reply = parlo::test::RawHttpServer::Response(known ? 200 : 404, known ? page : "");
    });
    server.Start();
    const int port = server.port();

    parlo::Config config = parlo::DefaultConfig();
    config.backupHost = "127.0.0.1:" + std::to_string(port);
    // Each start-up creates the process's record; a test process starts up several times.
    auto freshProcess = [] {
        delete parlo::g_appContext;
        // Cleared as well as deleted, or the next start-up would find a dangling pointer.
        parlo::g_appContext = nullptr;
    };
    {
        ScriptedPrompter prompter;
        RecordingDesktop desktop;
        ASSERT_TRUE(parlo::RunStartup(config, prompter, desktop));
        ASSERT_NE(parlo::g_appContext, nullptr);
        EXPECT_EQ(parlo::g_appContext->maxUploadLimit, 20000000);
        EXPECT_EQ(parlo::g_appContext->GetUserId(), "");
        EXPECT_TRUE(prompter.events().empty());
    }
    page = "";  // an empty page is no page
    freshProcess();
    {
        ScriptedPrompter prompter;
        RecordingDesktop desktop;
        EXPECT_FALSE(parlo::RunStartup(config, prompter, desktop));
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{parlo::kSettingsFailedMessage});
    }
    // Now nothing answers on the port: a failed connection must end in the same message as an
    // empty page.
    server.Stop();
    freshProcess();
    {
        ScriptedPrompter prompter;
        RecordingDesktop desktop;
        EXPECT_FALSE(parlo::RunStartup(config, prompter, desktop));
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{parlo::kSettingsFailedMessage});
    }
}

}  // namespace
