/*
 * Drives locating, picking and mode switching of the game folder against a temporary configuration
 * folder, a temporary game folder and a scripted prompter. Each flow is checked by what it leaves
 * behind: the folder held in the context, the value in the settings store, the work folders on
 * disk and the messages shown. The context lasts through a test, so later steps build on the
 * folder set by earlier ones.
 */
#include "app/GameFolder.h"
#include "commands/GameFolderFlow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppContext.h"
#include "platform/SettingsStore.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Msg;

class GameFolder : public ::testing::Test {
protected:
    // The settings store finds its file through this variable, so each test starts with nothing
    // stored and leaves the user's own settings alone.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    AppContext Context() { return AppContext(); }
    std::string Stored() {
        std::string v;
        // A negative result means no value could be read; the marker keeps that apart from a
        // stored empty string.
        return RegistryReadString(kInstallPathValue, v, kGameFolderCapacity) < 0 ? "<missing>" : v;
    }
    test::TempDir config, game;
    test::ScriptedPrompter prompter;
};

TEST_F(GameFolder, LocateReadsTheStoredPathAndPreparesTheWorkFolders) {
    AppContext ctx = Context();
    EXPECT_FALSE(LocateGameFolder(ctx, prompter));
    EXPECT_EQ(prompter.events(), std::vector{Msg(
        "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 경로지정 하시기 바랍니다.")});
    EXPECT_EQ(ctx.GameFolder(), "");

    // Stored without the trailing "/": it is added, so names are not glued to the last component.
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, game.path().string()), 1);
    // Drops the message of the failed attempt, so the check below covers only the successful one.
    prompter.clear();
    EXPECT_TRUE(LocateGameFolder(ctx, prompter));
    EXPECT_TRUE(prompter.events().empty());
    EXPECT_EQ(ctx.GameFolder(), game.slashed());
    EXPECT_TRUE(fs::is_directory(game.path() / "Sarvo/Temp"));

    ASSERT_EQ(RegistryWriteString(kInstallPathValue, ""), 1);  // empty counts as missing
    EXPECT_FALSE(LocateGameFolder(ctx, prompter));
}

TEST_F(GameFolder, PickedFolderIsSlashedSetPreparedAndStored) {
    AppContext ctx = Context();
    EXPECT_EQ(PickGameFolder(ctx, "", prompter), "");  // cancelled: nothing changes
    EXPECT_EQ(ctx.GameFolder(), "");
    EXPECT_EQ(Stored(), "<missing>");

    EXPECT_EQ(PickGameFolder(ctx, game.path().string(), prompter), game.slashed());
    EXPECT_EQ(ctx.GameFolder(), game.slashed());
    EXPECT_EQ(Stored(), game.slashed());
    EXPECT_TRUE(fs::is_directory(game.path() / "Sarvo/Original"));
    EXPECT_EQ(WithTrailingSlash("/"), "/");  // a root gets no second slash
    EXPECT_TRUE(prompter.events().empty());

    // A regular file where the configuration folder should be makes the write fail even for root,
    // whom permission bits would not stop.
    test::WriteFile(config.path() / "blocker", "x");
    setenv("XDG_CONFIG_HOME", (config.path() / "blocker").c_str(), 1);
    EXPECT_EQ(PickGameFolder(ctx, game.slashed(), prompter), game.slashed());
    EXPECT_EQ(ctx.GameFolder(), game.slashed());  // set for this run all the same
    // No clear is needed before this: the check above showed that the earlier picks left no
    // message.
    EXPECT_EQ(prompter.events(), std::vector{Msg("선택하신 경로를 저장하지 못하였습니다.")});
}

TEST_F(GameFolder, ModeButtons) {
    AppContext ctx = Context();
    // A non-empty starting value tells an untouched folder from one that was cleared.
    ctx.GameFolder() = "/before/";
    // Automatic without a stored path: message, switch to manual, game folder unchanged.
    GameFolderModeResult r = ChooseGameFolderMode(ctx, true, "/typed", prompter);
    EXPECT_TRUE(r.switchToManual);
    EXPECT_EQ(r.registryText, "");
    EXPECT_FALSE(r.gameFolderChanged);
    EXPECT_EQ(ctx.GameFolder(), "/before/");
    EXPECT_EQ(prompter.events(), std::vector{Msg(
        "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 선택하시기 바랍니다.")});

    prompter.clear();
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, game.slashed()), 1);
    r = ChooseGameFolderMode(ctx, true, "", prompter);
    EXPECT_FALSE(r.switchToManual);
    EXPECT_EQ(r.registryText, game.slashed());
    EXPECT_EQ(ctx.GameFolder(), game.slashed());

    // Manual: an empty edit changes nothing; a typed path becomes the folder and is not stored.
    r = ChooseGameFolderMode(ctx, false, "", prompter);
    EXPECT_FALSE(r.gameFolderChanged);
    EXPECT_EQ(ctx.GameFolder(), game.slashed());
    // Nothing creates this folder beforehand, so finding Recent below it shows that missing
    // parents are made too.
    const std::string typed = (game.path() / "typed").string();
    r = ChooseGameFolderMode(ctx, false, typed, prompter);
    EXPECT_EQ(ctx.GameFolder(), typed + "/");
    EXPECT_TRUE(fs::is_directory(typed + "/Sarvo/Recent"));
    // The store still holds the path written for the automatic case, which differs from the typed
    // one, so a write would show here.
    EXPECT_EQ(Stored(), game.slashed());
    EXPECT_TRUE(prompter.events().empty());
}

}  // namespace
}  // namespace parlo
