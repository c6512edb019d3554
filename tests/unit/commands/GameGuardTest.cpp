// The running-game guard: on a process table laid out by hand, and in the commands with a real
// stand-in process of the game.
#include "commands/GameGuard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/Commands.h"
#include "commands/Texts.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "support/GameStandIn.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedPrompter.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Ask;
using test::Msg;
using Events = std::vector<test::ScriptedPrompter::Event>;

TEST(GameGuard, RefusesWritesAndAsksBeforeABackupWhileTheGameRuns) {
    using namespace std::string_literals;
    // Stands in for the system's process table: one folder per process id, each with a cmdline and
    // a comm file. GameAllows gets its path, so processes on the test machine play no part.
    test::TempDir proc;
    // Arguments in cmdline are divided by NUL bytes, so the text must be a std::string literal. A
    // plain C string would end at the first NUL and lose notes.txt.
    test::WriteFile(proc.path() / "42/cmdline", "/usr/bin/vim\0notes.txt\0"s);
    test::WriteFile(proc.path() / "42/comm", "vim\n");
    test::ScriptedPrompter prompter;
    const GuardedCommand all[] = {GuardedCommand::Backup, GuardedCommand::Restore, GuardedCommand::Undo,
                                  GuardedCommand::Original, GuardedCommand::Reset};
    // With vim as the sole process, each of the five commands passes and the prompter stays
    // unused.
    for (GuardedCommand c : all) EXPECT_TRUE(GameAllows(c, prompter, proc.path().string()));
    EXPECT_TRUE(prompter.events().empty());

    // The editor's entry stays, so the guard has to find the game among other processes.
    test::WriteFile(proc.path() / "4242/cmdline", test::kWineGamePath + "\0"s);
    test::WriteFile(proc.path() / "4242/comm", "Wow.exe\n");
    for (GuardedCommand c : all) {
        if (c == GuardedCommand::Backup) continue;
        // Emptied on each pass, so the single expected message belongs to this command alone.
        prompter.clear();
        EXPECT_FALSE(GameAllows(c, prompter, proc.path().string()));
        EXPECT_EQ(prompter.events(), Events{Msg(kCloseGameFirstMessage)});
    }
    // Backup alone is left to the user: the result of GameAllows is the answer given, yes or no.
    for (bool yes : {true, false}) {
        prompter.clear();
        prompter.Answer(yes);
        EXPECT_EQ(GameAllows(GuardedCommand::Backup, prompter, proc.path().string()), yes);
        EXPECT_EQ(prompter.events(), Events{Ask(kGameRunningBackupQuestion)});
    }
}

TEST(GameGuard, CommandsUnderAStandInOfTheGame) {
    test::RawHttpServer server;
    // A good reply stands ready, so a count of zero connections below shows that the commands
    // stopped by themselves and not on a failed request.
    server.Reply(test::RawHttpServer::Response(200, "+OK<br>10%"));
    server.Start();
    test::TempDir dir;
    test::MakeGameFolder(dir.path());
    AppContext ctx(test::TestConfig(server.host()));
    ctx.GameFolder() = dir.slashed();
    test::ScriptedPrompter prompter;
    test::TestView view(ctx, prompter);
    view.shown = dir.slashed();
    view.TickUpload({{true, true, true}});
    view.TickDownload({{true, true, true}});
    // Taken after the game folder is laid out and the view is filled, so a later difference comes
    // from the commands.
    const auto before = test::TreeOf(dir.path());

    test::GameStandIn game;
    ASSERT_TRUE(game.running());
    EXPECT_EQ(OnDownload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Msg(kCloseGameFirstMessage)});
    prompter.clear();
    EXPECT_EQ(OnResetSettings(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Msg(kCloseGameFirstMessage)});
    prompter.clear();
    // The answer no makes the upload end as Stopped, just like the two commands that are refused
    // outright.
    prompter.Answer(false);
    EXPECT_EQ(OnUpload(ctx, view), CommandResult::Stopped);
    EXPECT_EQ(prompter.events(), Events{Ask(kGameRunningBackupQuestion)});
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_EQ(test::TreeOf(dir.path()), before) << "nothing changes while the game runs";
    // Looks at the work folder itself. is_empty throws when the folder is absent, so this also
    // needs Sarvo/Temp to exist.
    EXPECT_TRUE(fs::is_empty(dir.path() / "Sarvo/Temp"));

    // Once it has ended, the reset goes ahead.
    game.Stop();
    prompter.clear();
    EXPECT_EQ(OnResetSettings(ctx, view), CommandResult::Done);
    EXPECT_EQ(prompter.events(), (Events{Ask(kResetQuestion), Msg(kResetDoneMessage)}));
    EXPECT_FALSE(fs::exists(dir.path() / "WTF"));
}

}  // namespace
}  // namespace parlo
