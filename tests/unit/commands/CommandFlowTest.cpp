// The order of checks, questions and messages of the four commands, with a scripted prompter.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ArchiveBuilder.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "integration/transfer/TestView.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Ask;
using test::Msg;
using test::RawHttpServer;
using test::ScriptedPrompter;
using Events = std::vector<ScriptedPrompter::Event>;

// Drives the commands through a context and a test view. The prompter records each question and
// message in order, so comparing its events also proves that nothing else was shown.
class CommandFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global and outlives a test, so it is cleared both here and in TearDown; left
        // set, it would make the next command answer only that it is busy.
        g_transferBusy = false;
        server.Reply(RawHttpServer::Response(200, "+OK<br>10%"));
        server.Start();
        game = dir.slashed();
        for (const char* f : {"Sarvo/Temp", "Sarvo/Recent", "Sarvo/Original"}) fs::create_directories(dir.path() / f);
        ctx.GameFolder() = game;
        ctx.maxUploadLimit = 20000000;
        view.shown = game;
    }
    void TearDown() override {
        view.Wait();
        g_transferBusy = false;
    }
    // Shows that no archive was left behind. is_empty throws if the folder is missing, so this
    // cannot be used while Sarvo/Temp is removed.
    bool TempEmpty() const { return fs::is_empty(dir.path() / "Sarvo/Temp"); }

    test::TempDir dir;
    std::string game;
    RawHttpServer server;
    ScriptedPrompter prompter;
    AppContext ctx{test::TestConfig("")};
    // Built from ctx and prompter, so it must be declared after them; members are destroyed in
    // reverse order, which ends the view first. Tests assign a new AppContext to ctx instead of
    // replacing the object, so the view's context stays the same one.
    test::TestView view{ctx, prompter};
};

TEST_F(CommandFlow, BusyShowsOnlyTheBusyMessage) {
    ctx = AppContext(test::TestConfig(server.host()));
    ctx.GameFolder() = game;
    // With a game folder set and boxes ticked, no other check would stop the upload or download
    // first, so the busy message must come from the flag.
    view.TickUpload({{true, false, false}});
    view.TickDownload({{true, false, false}});
    g_transferBusy = true;
    using Command = CommandResult (*)(AppContext&, MainView&);
    for (Command command :
         {static_cast<Command>(OnUpload), Command{OnDownload}, Command{OnResetSettings}, Command{OnDeleteAllUploads}}) {
        prompter.clear();
        EXPECT_EQ(command(ctx, view), CommandResult::Stopped);
        EXPECT_EQ(prompter.events(), Events{Msg(kBusyMessage)});
    }
    // The busy check comes before the wait state and before any request to the server.
    EXPECT_EQ(prompter.waitCount(), 0);
    EXPECT_EQ(server.Connections(), 0u);
}

// The cases follow the order of the checks: game folder, boxes, question, capacity, then the
// building of the archives. Each passes the earlier checks and stops at its own.
TEST_F(CommandFlow, UploadRefusals) {
    struct Case {
        const char* name;
        bool gameFolder;
        bool addon, cache, font;
        std::vector<bool> answers;
        const char* reply;
        Events events;
        // Tells how far the command got: 0 when it stops before a yes, 1 when the capacity reply
        // refuses it, 2 when it gets beyond that.
        size_t connections;
    };
    const std::string capacity = RawHttpServer::Response(200, "+OK<br>10%");
    // A reply of 90% is refused while 10% passes, and -ERR is treated as a refusal too. The last
    // case ticks only the font box, and the fixture makes no Fonts folder, so there is nothing to
    // pack.
    const Case cases[] = {
        {"no game folder", false, true, false, false, {}, "", {Msg(kNoGameFolderMessage)}, 0},
        {"no box", true, false, false, false, {}, "", {Msg(kChooseUploadMessage)}, 0},
        {"answered no", true, true, false, false, {false}, "", {Ask(kUploadQuestion)}, 0},
        {"capacity refused",
         true,
         true,
         true,
         true,
         {true},
         "+OK<br>90%",
         {Ask(kUploadQuestion), Msg(kCapacityRefusedMessage)},
         1},
        {"capacity -ERR",
         true,
         true,
         false,
         false,
         {true},
         "-ERR 0123456789x",
         {Ask(kUploadQuestion), Msg(kCapacityRefusedMessage)},
         1},
        {"empty font folder",
         true,
         false,
         false,
         true,
         {true},
         "+OK<br>10%",
         {Ask(kUploadQuestion), Msg(kNothingToUploadMessage)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server, prompter, context and view for each case, so connection and wait counts
        // start from 0.
        RawHttpServer s;
        s.Reply(RawHttpServer::Response(200, c.reply));
        s.Start();
        ScriptedPrompter p;
        for (bool a : c.answers) p.Answer(a);
        AppContext cx(test::TestConfig(s.host()));
        cx.maxUploadLimit = 20000000;
        test::TestView v(cx, p);
        if (c.gameFolder) {
            cx.GameFolder() = game;
            v.shown = game;
        }
        v.TickUpload({{c.addon, c.cache, c.font}});
        EXPECT_EQ(OnUpload(cx, v), CommandResult::Stopped);
        EXPECT_EQ(p.events(), c.events);
        EXPECT_EQ(s.Connections(), c.connections);
        // Even a refusal at the first check enters the wait state once, unlike the busy case; the
        // depth of 0 shows that it was left again on each of these paths.
        EXPECT_EQ(p.waitCount(), 1);
        EXPECT_EQ(p.waitDepth(), 0);
        EXPECT_FALSE(g_transferBusy.load());
        EXPECT_TRUE(TempEmpty());
    }
}

TEST_F(CommandFlow, UploadOverTheLimitDeletesTheArchives) {
    ctx = AppContext(test::TestConfig(server.host()));
    ctx.GameFolder() = game;
    // 10 bytes is less than the headers of any ZIP file, so the upload is over the limit however
    // well the 5000 equal bytes compress.
    ctx.maxUploadLimit = 10;
    test::WriteFile(dir.path() / "WTF/Config.wtf", std::string(5000, 'c'));
    view.TickUpload({{true, false, false}});
    // No answer is scripted, and the prompter then says yes; only a refusal has to be given with
    // Answer(false).
    EXPECT_EQ(OnUpload(ctx, view), CommandResult::Stopped);
    const auto events = prompter.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Ask(kUploadQuestion));
    EXPECT_EQ(events[1], Msg(UploadSizeMessage(0, 10)));  // a tiny archive shows 0.0M
    // The size is known only after the archives are built, so they did exist in Sarvo/Temp and
    // must be deleted on this path.
    EXPECT_TRUE(TempEmpty());
    EXPECT_FALSE(g_transferBusy.load());
}

TEST_F(CommandFlow, UploadBuildFailuresShowTheBuildersMessageFirst) {
    ctx = AppContext(test::TestConfig(server.host()));
    ctx.GameFolder() = game;
    ctx.maxUploadLimit = 20000000;
    test::WriteFile(dir.path() / "Interface/AddOns/A/A.lua", "a");
    // The add-on box covers both Interface and WTF. One good file and one impossible name show
    // that a failure in one folder leaves no archive of either.
    test::WriteFile(dir.path() / "WTF/bad\xff\xfe.lua", "a name no code page can hold");
    view.TickUpload({{true, false, false}});
    EXPECT_EQ(OnUpload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), (Events{Ask(kUploadQuestion), Msg(kAddArchiveMessage), Msg(kBuildFailedMessage)}));
    EXPECT_TRUE(TempEmpty());

    // The temporary folder is gone: the archive cannot be created.
    prompter.clear();
    // The command does not make this folder again, so building fails at creating the archive and
    // the first message differs from the one above.
    fs::remove_all(dir.path() / "Sarvo/Temp");
    EXPECT_EQ(OnUpload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(),
              (Events{Ask(kUploadQuestion),
                      Msg("압축 파일을 생성할 수 없습니다./n/n해당 디렉토리에 쓰기 권한이 있는지 확인하시기 바랍니다."),
                      Msg(kBuildFailedMessage)}));
    EXPECT_EQ(prompter.waitDepth(), 0);
    EXPECT_FALSE(g_transferBusy.load());
    fs::create_directories(dir.path() / "Sarvo/Temp");
}

TEST(UploadSizeMessage, MegabytesInSinglePrecisionAndTheLimitTruncated) {
    EXPECT_EQ(UploadSizeMessage(52'345'678, 50'000'000), "※ 선택 파일크기가 [ 52.3M] 로 최대 (50M) 까지만 가능합니다.");
    EXPECT_EQ(UploadSizeMessage(50'000'000, 0), "※ 선택 파일크기가 [ 50.0M] 로 최대 (0M) 까지만 가능합니다.");
    // This size does not fit 32 bits: cut to them it would be 322,122,547 and show as 322.1M
    // instead of 4617.1M.
    EXPECT_EQ(UploadSizeMessage(4'617'089'843u, 1'000'000'000),
              "※ 선택 파일크기가 [ 4617.1M] 로 최대 (1000M) 까지만 가능합니다.");
}

// Works through the checks in order on one context, clearing the prompter between them: no game
// folder, no box ticked, question answered no.
TEST_F(CommandFlow, DownloadRefusals) {
    ctx = AppContext(test::TestConfig(server.host()));
    view.shown.clear();
    view.TickDownload({{true, false, false}});
    EXPECT_EQ(OnDownload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Msg(kNoGameFolderMessage)});

    prompter.clear();
    ctx.GameFolder() = game;
    view.shown = game;
    // Unticks all the boxes, the one ticked above included.
    view.TickDownload({});
    EXPECT_EQ(OnDownload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Msg(kChooseDownloadMessage)});

    prompter.clear();
    view.TickDownload({{false, true, false}});
    prompter.Answer(false);
    EXPECT_EQ(OnDownload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Ask(kDownloadQuestion)});
    EXPECT_EQ(prompter.waitDepth(), 0);
    // Counted over all three attempts: nothing is sent before the question is answered with yes.
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_FALSE(g_transferBusy.load());
}

TEST_F(CommandFlow, ResetDeletesOnlyBelowASetGameFolder) {
    for (const char* f : {"Fonts/a.ttf", "Interface/AddOns/x.lua", "WTF/Config.wtf", "Cache/WDB/koKR/c.wdb"})
        test::WriteFile(dir.path() / f, "x");

    // Only the context's folder is cleared; the view still shows one. The reset goes by the
    // context, so it must refuse rather than delete below the folder on display.
    ctx.GameFolder().clear();
    EXPECT_EQ(OnResetSettings(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Msg(kNoGameFolderMessage)});

    prompter.clear();
    ctx.GameFolder() = game;
    prompter.Answer(false);
    EXPECT_EQ(OnResetSettings(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Ask(kResetQuestion)});
    EXPECT_TRUE(fs::exists(dir.path() / "WTF/Config.wtf"));
    // The wait state begins only after a yes here, whereas the upload has entered it by the time
    // it refuses.
    EXPECT_EQ(prompter.waitCount(), 0);

    prompter.clear();
    // The scripted no has been used up, so this question gets the default yes.
    EXPECT_EQ(OnResetSettings(ctx, view), CommandResult::Done);
    EXPECT_EQ(prompter.events(), (Events{Ask(kResetQuestion), Msg(kResetDoneMessage)}));
    EXPECT_FALSE(fs::exists(dir.path() / "Fonts"));
    EXPECT_FALSE(fs::exists(dir.path() / "Interface"));
    EXPECT_FALSE(fs::exists(dir.path() / "WTF"));
    // The reset takes Fonts, Interface and WTF but keeps the cache and the work folders.
    EXPECT_TRUE(fs::exists(dir.path() / "Cache/WDB/koKR/c.wdb"));
    EXPECT_TRUE(fs::exists(dir.path() / "Sarvo/Temp"));
    EXPECT_EQ(prompter.waitDepth(), 0);
    EXPECT_EQ(view.refreshes.load(), 0);
}

TEST_F(CommandFlow, DeleteAllOutcomes) {
    struct Case {
        const char* name;
        std::vector<bool> answers;
        std::optional<std::string> reply;  // nothing: no server
        Events events;
        CommandResult result;
        // The account display is refreshed once whenever the server replied, even with -ERR, and
        // not at all after a no or when no reply came.
        int refreshes;
        std::vector<MessageKind> kinds;  // what parlo-cli picks its stream by
    };
    const std::string fail = kTemporaryFailureMessage;
    constexpr MessageKind kDone = MessageKind::Completion, kFailed = MessageKind::Failure;
    // For -ERR the ten digits are dropped and the rest, "denied", is shown twice, both times as a
    // failure. Questions have no entry in `kinds`, so the "no" case expects none.
    const Case cases[] = {
        {"no", {false}, "+OK", {Ask(kDeleteAllQuestion)}, CommandResult::Stopped, 0, {}},
        {"+OK", {true}, "+OK", {Ask(kDeleteAllQuestion), Msg(kRemoveAllDoneMessage)}, CommandResult::Done, 1, {kDone}},
        {"-ERR",
         {true},
         "-ERR 0123456789denied",
         {Ask(kDeleteAllQuestion), Msg("denied"), Msg("denied")},
         CommandResult::Stopped,
         1,
         {kFailed, kFailed}},
        {"no reply", {true}, std::nullopt, {Ask(kDeleteAllQuestion), Msg(fail)}, CommandResult::Stopped, 0, {kFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Used when a case has no reply: nothing is expected to listen on this port, so the
        // request fails.
        std::string host = "127.0.0.1:1";
        RawHttpServer s;
        if (c.reply) {
            s.Reply(RawHttpServer::Response(200, *c.reply));
            s.Start();
            host = s.host();
        }
        ScriptedPrompter p;
        for (bool a : c.answers) p.Answer(a);
        AppContext cx(test::TestConfig(host));
        cx.SetUserId("hong");
        test::TestView v(cx, p);
        EXPECT_EQ(OnDeleteAllUploads(cx, v), c.result);
        EXPECT_EQ(p.events(), c.events);
        EXPECT_EQ(p.kinds(), c.kinds);
        EXPECT_EQ(v.refreshes.load(), c.refreshes);
        EXPECT_EQ(p.waitDepth(), 0);
        // Only a case with a server and a yes sends a request. Waiting for it first keeps the
        // index 0 below valid.
        if (c.reply && c.answers[0]) {
            ASSERT_TRUE(s.WaitForRequests(1));
            EXPECT_EQ(s.Requests()[0].body, "mode=removeall&id=hong");
        }
    }
}

}  // namespace
}  // namespace parlo
