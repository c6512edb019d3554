/*
 * Checks how a path becomes a game folder and where typed paths and the folder picker start, each
 * on a fresh folder tree. IsGameFolder judges a single folder; ResolveGameFolder builds on the
 * same idea and tells apart a game, several flavours, no game and a missing folder. The path tests
 * pass the home folder as an argument, so the real one has no influence. Resolving must leave the
 * disk as it was, which is checked at the end of the flavour test.
 */
#include "gamefolder/GameFolderRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gamefolder/GamePaths.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using Kind = GameFolderResolution::Kind;

TEST(GameFolderRules, AGameFolderHoldsTheGame) {
    test::TempDir dir;
    // The entries in files are written as files and those in folders as directories, since the
    // kind counts as much as the name. In the launcher row Interface is a file and Wow.exe a
    // directory, so neither makes it a game. Case is ignored: WOWCLASSIC.EXE and interface both
    // count.
    struct Case {
        const char* folder;
        std::vector<const char*> files, folders;
        bool game;
    } cases[] = {
        {"retail", {"Wow.exe"}, {}, true},
        {"classic", {"WOWCLASSIC.EXE"}, {}, true},
        {"old", {"Wow-64.exe"}, {}, true},
        {"ptr", {"wowt.exe"}, {}, true},
        {"beta", {"WowB.exe"}, {}, true},
        {"addons only", {}, {"interface"}, true},
        {"settings only", {}, {"Wtf"}, true},
        {"launcher", {"Battle.net Launcher.exe", "Wow.exe.bak", "Interface"}, {"Wow.exe", "Cache"}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        fs::path folder = dir.path() / c.folder;
        fs::create_directories(folder);
        for (const char* f : c.files) test::WriteFile(folder / f, "x");
        for (const char* f : c.folders) fs::create_directories(folder / f);
        EXPECT_EQ(IsGameFolder(folder.string()), c.game) << c.folder;
    }
}

TEST(GameFolderRules, FlavourFoldersBelowAFolderThatIsNoGame) {
    test::TempDir dir;
    const fs::path wow = dir.path() / "World of Warcraft";
    // Created in mixed order, so the expected list shows the resolver's own order: _retail_,
    // _Classic_, _classic_era_, _ptr_, _xptr_. Each name keeps the spelling it has on disk.
    for (const char* flavour : {"_ptr_", "_classic_era_", "_xptr_", "_Classic_", "_retail_"})
        test::WriteFile(wow / flavour / "Wow.exe", "x");
    fs::create_directories(wow / "_empty_/Cache");  // a flavour folder without the game
    // A flavour's name on a plain file must not add a choice.
    test::WriteFile(wow / "_beta_", "a file");
    fs::create_directories(wow / "Data");
    const std::string w = wow.string() + "/";

    GameFolderResolution several = ResolveGameFolder(wow.string());
    EXPECT_EQ(several.kind, Kind::kFlavours);
    EXPECT_EQ(several.flavours, (std::vector<std::string>{w + "_retail_/", w + "_Classic_/", w + "_classic_era_/",
                                                          w + "_ptr_/", w + "_xptr_/"}));

    // A game folder is itself, with "/" added; one flavour is that flavour.
    EXPECT_EQ(ResolveGameFolder(w + "_ptr_"), (GameFolderResolution{Kind::kGame, w + "_ptr_/", {}}));
    const fs::path one = dir.path() / "one";
    fs::create_directories(one / "_classic_/WTF");
    // Without the game in it, this flavour does not count. _classic_ is then the only one left,
    // and the result is kGame instead of a list with one entry.
    fs::create_directories(one / "_retail_");
    EXPECT_EQ(ResolveGameFolder(one.string() + "/"),
              (GameFolderResolution{Kind::kGame, one.string() + "/_classic_/", {}}));
    // An existing folder without the game gives kNoGame, while a path that is no directory gives
    // kMissing; callers can word the two differently.
    EXPECT_EQ(ResolveGameFolder(w + "Data").kind, Kind::kNoGame);
    EXPECT_EQ(ResolveGameFolder(w + "_beta_").kind, Kind::kMissing);  // a file
    EXPECT_EQ(ResolveGameFolder((dir.path() / "typo").string()).kind, Kind::kMissing);
    EXPECT_EQ(ResolveGameFolder("").kind, Kind::kMissing);
    // Looking at a path must neither create it nor put work folders below it.
    EXPECT_FALSE(fs::exists(dir.path() / "typo"));
    EXPECT_FALSE(fs::exists(wow / "Data/Sarvo"));
}

// Relative paths are joined to the home folder, not to the current directory, and "." and ".." are
// folded: ./Games/../WoW gives /home/user/WoW. Only a lone ~ or a leading ~/ means home, so ~other
// is an ordinary folder name. Empty input stays empty and does not turn into home.
TEST(GamePaths, TypedPathsStartAtHome) {
    struct Case {
        const char* typed;
        const char* path;
    } cases[] = {
        {"~", "/home/user"},
        {"~/Games/WoW/_retail_/", "/home/user/Games/WoW/_retail_/"},
        {"Games/월드 오브 워크래프트", "/home/user/Games/월드 오브 워크래프트"},
        {"./Games/../WoW", "/home/user/WoW"},
        {"~other/WoW", "/home/user/~other/WoW"},
        {"/mnt/games/WoW", "/mnt/games/WoW"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandTypedPath(c.typed, "/home/user"), c.path) << c.typed;
}

TEST(GamePaths, PickerStartsAtTheGameThenAPrefixThenHome) {
    test::TempDir dir;
    const std::string home = dir.path().string();
    const fs::path prefix = dir.path() / ".wine";
    EXPECT_EQ(PickerStartFolder("", {}, home), home);
    // The prefix gets its system.reg and drive_c before FindWinePrefixes runs, as the search looks
    // at the disk at that moment.
    test::WriteFile(prefix / "system.reg", "WINE REGISTRY Version 2\n");
    fs::create_directories(prefix / "drive_c");
    const auto prefixes = FindWinePrefixes(home, std::string());
    // The game folder named here is gone, so the picker falls back to the drive_c of the prefix
    // found.
    EXPECT_EQ(PickerStartFolder((dir.path() / "moved away/").string(), prefixes, home), prefix.string() + "/drive_c");
    fs::create_directories(dir.path() / "WoW");
    // An existing folder wins over the prefix and comes back with its slash, though it holds no
    // game.
    EXPECT_EQ(PickerStartFolder(home + "/WoW/", prefixes, home), home + "/WoW/");
}

}  // namespace
}  // namespace parlo
