/*
 * Checks how the program settles on its game folder: by looking for it, by a choice among
 * flavours, or by a path the user names. The fixture gives each test its own home and settings
 * store through the environment, a scripted prompter, and a chooser that records what it was
 * offered. LocateGameFolder, ChooseGameFolder and CheckNamedGameFolder are then judged by four
 * things: the outcome, the folder in the context, the stored value and the messages. A refused or
 * declined folder must leave context and store as they were and get no work folders.
 */
#include "commands/GameFolderFlow.h"
#include "gamefolder/GameFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppContext.h"
#include "commands/Texts.h"
#include "platform/SettingsStore.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"
#include "support/WinePrefixFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Msg;

// A private settings store and home folder, no $WINEPREFIX.
class GameFolder : public ::testing::Test {
protected:
    // Has to run before a test touches the store or searches, since both find their place through
    // these variables. A $WINEPREFIX from the caller's shell would add a prefix to the search.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("WINEPREFIX");
    }
    // The temporary folders go away with the fixture, so the variables must not point there for
    // later tests. HOME is put back only if a value was saved.
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        if (const char* h = savedHome.c_str(); *h) setenv("HOME", h, 1);
    }
    // A negative result means there is no value; the marker keeps that apart from a value that is
    // stored but empty.
    std::string Stored() {
        std::string v;
        return RegistryReadString(kInstallPathValue, v, kGameFolderCapacity) < 0 ? "<missing>" : v;
    }
    // The chooser: records what it was offered, answers `answer` (empty: declined).
    FlavourChooser Chooser(std::string answer) {
        // The answer is copied into the function, but the list goes to the fixture's offered, so
        // the function must not outlive the fixture. The list is recorded before the answer is
        // looked at, and a declined choice can be checked too.
        return [this, answer](const std::vector<std::string>& flavours) -> std::optional<std::string> {
            offered = flavours;
            if (answer.empty()) return std::nullopt;
            return answer;
        };
    }
    // Set while the fixture is constructed, which is before SetUp replaces HOME.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    test::TempDir config, home, game;
    test::ScriptedPrompter prompter;
    std::vector<std::string> offered;
};

TEST_F(GameFolder, AutomaticLookStoreFirstThenPrefixesValueUsedNotStored) {
    AppContext ctx;
    // Both store and home are empty at this point, so neither source can supply a folder.
    GameFolderPick pick = LocateGameFolder(ctx, prompter, Chooser(""));
    EXPECT_EQ(pick.outcome, GameFolderPick::kNotFound);
    EXPECT_TRUE(prompter.events().empty()) << "the caller words the not-found message";
    EXPECT_EQ(ctx.GameFolder(), "");

    // A prefix in ~/.wine names the game: used, its work folders made, nothing stored.
    test::MakeWinePrefix(home.path() / ".wine", {{test::kWineKey64, R"(C:\\Games\\WoW\\)"}});
    const fs::path inPrefix = home.path() / ".wine/drive_c/Games/WoW";
    test::MakeGame(inPrefix);
    pick = LocateGameFolder(ctx, prompter, Chooser(""));
    EXPECT_EQ(pick.outcome, GameFolderPick::kSet);
    EXPECT_EQ(pick.folder, inPrefix.string() + "/");
    EXPECT_EQ(ctx.GameFolder(), pick.folder);
    EXPECT_TRUE(fs::is_directory(inPrefix / "Sarvo/Temp"));
    // A folder found in a prefix is not written to the store; only the user's own choices are, so
    // the next start searches again.
    EXPECT_EQ(Stored(), "<missing>");

    // The user's own stored choice comes first ("/" added).
    test::MakeGame(game.path());
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, game.path().string()), 1);
    pick = LocateGameFolder(ctx, prompter, Chooser(""));
    EXPECT_EQ(pick.folder, game.slashed());
    EXPECT_EQ(ctx.GameFolder(), game.slashed());

    // A stored folder that no longer holds the game is passed over; the prefix's is found.
    fs::remove_all(game.path());
    fs::create_directories(game.path());
    // The folder still exists but is empty, so its existence alone must not be enough. The store
    // still names it, and the search goes on to the prefix.
    EXPECT_EQ(LocateGameFolder(ctx, prompter, Chooser("")).folder, inPrefix.string() + "/");
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo"));
    EXPECT_TRUE(prompter.events().empty());
}

TEST_F(GameFolder, SeveralFlavoursAreOfferedAndTheChoiceStored) {
    test::MakeGame(game.path() / "_classic_", "WowClassic.exe");
    test::MakeGame(game.path() / "_retail_");
    const std::vector<std::string> flavours{game.slashed() + "_retail_/", game.slashed() + "_classic_/"};
    // The store names the folder above the flavours, which is not a game itself, so the user has
    // to be asked.
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, game.path().string()), 1);
    AppContext ctx;
    // A recognisable earlier value, so that a declined choice can be told from one that cleared
    // the folder.
    ctx.GameFolder() = "/before/";

    // Declined: nothing set, nothing made.
    GameFolderPick pick = LocateGameFolder(ctx, prompter, Chooser(""));
    EXPECT_EQ(pick.outcome, GameFolderPick::kDeclined);
    EXPECT_EQ(offered, flavours);
    EXPECT_EQ(ctx.GameFolder(), "/before/");
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo"));

    // The second flavour is picked, so a result that simply took the first one would be noticed.
    pick = LocateGameFolder(ctx, prompter, Chooser(flavours[1]));
    EXPECT_EQ(pick.outcome, GameFolderPick::kSet);
    EXPECT_EQ(ctx.GameFolder(), flavours[1]);
    // The stored value changes from the install folder to the flavour itself. That resolves to a
    // single game, so the question is not needed again.
    EXPECT_EQ(Stored(), flavours[1]) << "the user's choice is kept for the next start";
    EXPECT_TRUE(fs::is_directory(flavours[1] + "Sarvo/Recent"));
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo"));
    EXPECT_TRUE(prompter.events().empty());
}

TEST_F(GameFolder, ANamedFolderMustHoldTheGame) {
    test::MakeGame(game.path() / "WoW");
    test::MakeGame(game.path() / "Install/_retail_");
    fs::create_directories(game.path() / "Install/_retail_backup");  // not a flavour: no game in it
    fs::create_directories(game.path() / "Empty/_classic_");
    // For a refused folder, gameFolder is the value from before the call. The messages column is
    // empty both for success and for an empty path, which counts as declined without a word.
    struct Case {
        const char* name;
        std::string folder;
        bool store;
        GameFolderPick::Outcome outcome;
        std::string gameFolder;  // afterwards
        std::vector<std::string> messages;
    };
    const std::string before = "/before/";
    const Case cases[] = {
        {"game folder, picked", game.slashed() + "WoW", true, GameFolderPick::kSet, game.slashed() + "WoW/", {}},
        {"game folder, typed with its slash",
         game.slashed() + "WoW/",
         false,
         GameFolderPick::kSet,
         game.slashed() + "WoW/",
         {}},
        {"the one flavour below it",
         game.slashed() + "Install",
         true,
         GameFolderPick::kSet,
         game.slashed() + "Install/_retail_/",
         {}},
        {"no game, only an empty flavour",
         game.slashed() + "Empty",
         true,
         GameFolderPick::kDeclined,
         before,
         {kNoGameInFolderMessage}},
        {"no such folder", game.slashed() + "typo", false, GameFolderPick::kDeclined, before, {kFolderNotThereMessage}},
        {"nothing typed", "", false, GameFolderPick::kDeclined, before, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case. If this marker is still there afterwards, the call did not
        // touch the store.
        ASSERT_EQ(RegistryWriteString(kInstallPathValue, "<earlier>"), 1);
        AppContext ctx;
        ctx.GameFolder() = before;
        prompter.clear();
        GameFolderPick pick = ChooseGameFolder(ctx, c.folder, c.store, prompter, Chooser(""));
        EXPECT_EQ(pick.outcome, c.outcome);
        EXPECT_EQ(ctx.GameFolder(), c.gameFolder);
        EXPECT_EQ(prompter.messages(), c.messages);
        // Storing needs both the store flag and a folder that was accepted. The typed folder in
        // the second row is used for this run only, so the marker stays.
        EXPECT_EQ(Stored(), c.store && c.outcome == GameFolderPick::kSet ? c.gameFolder : "<earlier>");
        if (c.outcome == GameFolderPick::kSet) {
            // The work folders belong in the resolved flavour folder, not in the folder that was
            // named: Install gives Install/_retail_/Sarvo/Temp.
            EXPECT_TRUE(fs::is_directory(c.gameFolder + "Sarvo/Temp"));
        }
    }
    // No work folder anywhere but in the game folders.
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo"));
    EXPECT_FALSE(fs::exists(game.path() / "Install/Sarvo"));
    EXPECT_FALSE(fs::exists(game.path() / "Empty/Sarvo"));
    EXPECT_FALSE(fs::exists(game.path() / "Empty/_classic_/Sarvo"));
    EXPECT_FALSE(fs::exists(game.path() / "typo"));

    // A store that refuses the path: set for this run all the same.
    test::WriteFile(config.path() / "blocker", "x");
    setenv("XDG_CONFIG_HOME", (config.path() / "blocker").c_str(), 1);
    AppContext ctx;
    prompter.clear();
    EXPECT_EQ(ChooseGameFolder(ctx, game.slashed() + "WoW", true, prompter, Chooser("")).outcome, GameFolderPick::kSet);
    EXPECT_EQ(ctx.GameFolder(), game.slashed() + "WoW/");
    // The failed write is reported to the user but does not change the outcome, which stays kSet
    // with the folder in use.
    EXPECT_EQ(prompter.events(), std::vector{Msg(kPathNotSavedMessage)});
    EXPECT_EQ(WithTrailingSlash("/"), "/");  // a root gets no second slash
}

TEST_F(GameFolder, CommandLineCheckListsTheFlavours) {
    test::MakeGame(game.path() / "_retail_");
    test::MakeGame(game.path() / "_ptr_", "WowT.exe");
    // This check gets no chooser, so it cannot ask. Several flavours give no folder, and the
    // message lists them one per line, _retail_ first, for the user to name one.
    EXPECT_EQ(CheckNamedGameFolder(game.path().string(), prompter), std::nullopt);
    EXPECT_EQ(prompter.messages(),
              std::vector<std::string>{std::string(kSeveralFlavoursMessage) + "\n" + game.slashed() + "_retail_/\n" +
                                       game.slashed() + "_ptr_/"});
    prompter.clear();
    // Naming one flavour settles it; the slash is added to the result and no message is given, as
    // the single message checked below shows.
    EXPECT_EQ(CheckNamedGameFolder(game.slashed() + "_ptr_", prompter), game.slashed() + "_ptr_/");
    EXPECT_EQ(CheckNamedGameFolder(game.slashed() + "none", prompter), std::nullopt);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kFolderNotThereMessage});
    EXPECT_FALSE(fs::exists(game.path() / "none"));
}

}  // namespace
}  // namespace parlo
