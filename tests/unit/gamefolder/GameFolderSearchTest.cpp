/*
 * Checks the search for the game on whole home folders built on disk, from the stored folder
 * through the Wine prefixes of several launchers. MakePrefix writes a registry file and drive
 * links, Game puts the game where a value leads, and LocateGameFolders must follow that trail back
 * to the real path. The first test runs one launcher layout per row, each in its own folder. The
 * second keeps one layout and varies the stored folder and the flag for a full search, then
 * compares the tree with a snapshot to show that searching writes nothing.
 */
#include "gamefolder/GameFolderSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "gamefolder/GameFolder.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using Kind = GameFolderResolution::Kind;

// Raw strings keep the backslashes doubled, which is how system.reg writes them in key names and
// values. The reader has to turn each pair into one.
constexpr const char* k64 = R"(Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft)";
constexpr const char* k32 = R"(Software\\Blizzard Entertainment\\World of Warcraft)";

// A prefix as Wine leaves it, its system.reg holding InstallPath values as Wine escapes them:
// `values` pairs an escaped key name with an escaped value.
void MakePrefix(const fs::path& prefix, std::vector<std::pair<const char*, std::string>> values) {
    // An ordinary literal, unlike the keys above: four backslashes here put two into the file.
    std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
    // Each pair becomes a section of its own, in the order given: the key in brackets, a time
    // line, then the InstallPath value. Key and value are copied as they are, so callers must
    // escape them.
    for (const auto& [key, value] : values)
        reg += std::string("\n[") + key + "] 1797917185\n#time=1dd91d4fcf375d6\n\"InstallPath\"=\"" + value + "\"\n";
    test::WriteFile(prefix / "system.reg", reg);
    fs::create_directories(prefix / "drive_c/windows");
    fs::create_directories(prefix / "dosdevices");
    // Drive letters are links in dosdevices. This one is relative, so c: leads to the prefix's own
    // drive_c wherever the prefix lies.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix / "dosdevices/z:");
}

// Makes a folder count as the game by one entry: a name ending in .exe or .EXE becomes a file,
// another name such as WTF or Interface a directory. Missing parent folders are created too.
void Game(const fs::path& folder, const char* what = "Wow.exe") {
    std::string name = what;
    if (name.ends_with(".exe") || name.ends_with(".EXE"))
        test::WriteFile(folder / what, "MZ");
    else
        fs::create_directories(folder / what);
}

// With the pairs undone this reads C:\Program Files (x86)\World of Warcraft\_retail_\, so the
// value names the flavour folder itself and ends in a separator.
constexpr const char* kRetail = R"(C:\\Program Files (x86)\\World of Warcraft\\_retail_\\)";

// One launcher's layout and what the search must make of it. For kNoGame, folders stays empty and
// prefixKind is not compared, because there is no origin to compare it with.
struct Row {
    const char* name;
    // Lays out the prefix below `dir` (the home folder is dir/home); returns $WINEPREFIX or "".
    std::function<std::string(const fs::path& dir)> layout;
    Kind kind;
    std::vector<std::string> folders;  // below dir: the game folder, or the flavour choices
    PrefixKind prefixKind;
};

TEST(GameFolderSearch, FindsTheGameInEachLaunchersPrefix) {
    const Row rows[] = {
        {"WINEPREFIX",
         [](const fs::path& dir) {
             MakePrefix(dir / "my prefix", {{k64, kRetail}});
             Game(dir / "my prefix/drive_c/Program Files (x86)/World of Warcraft/_retail_");
             return (dir / "my prefix").string();
         },
         Kind::kGame,
         {"my prefix/drive_c/Program Files (x86)/World of Warcraft/_retail_/"},
         PrefixKind::kWinePrefixVariable},
        {"~/.wine, 32-bit, Korean names, the one flavour below the install path",
         [](const fs::path& dir) {
             MakePrefix(dir / "home/.wine",
                        {{k32, R"(C:\\\xac8c\xc784\\\xc6d4\xb4dc \xc624\xbe0c \xc6cc\xd06c\xb798\xd504\xd2b8\\)"}});
             // The game lies one level below the folder in the registry. As _classic_ is the only
             // flavour there, the result is still kGame.
             Game(dir / "home/.wine/drive_c/게임/월드 오브 워크래프트/_classic_", "WowClassic.exe");
             return "";
         },
         Kind::kGame,
         {"home/.wine/drive_c/게임/월드 오브 워크래프트/_classic_/"},
         PrefixKind::kWine},
        {"Lutris game file, escaped accented prefix, drive D: linked elsewhere, case differs",
         [](const fs::path& dir) {
             const fs::path prefix = dir / "lutris/Éclair";
             // The value says World Of Warcraft and Jeux while the folders on disk are in lower
             // case. The result must carry the spelling on disk, since Linux paths depend on case.
             MakePrefix(prefix, {{k64, R"(D:\\Jeux\\World Of Warcraft\\)"}});
             // The drive leads out of the prefix, so the game can only be found by following the
             // d: link, not by looking in drive_c.
             fs::create_directory_symlink(dir / "disque", prefix / "dosdevices/d:");
             Game(dir / "disque/jeux/world of warcraft", "WTF");
             // The prefix path stands in double-quoted YAML, where \x takes exactly two hex
             // digits: \xC9clair is É followed by clair. Taking the next c as a third digit, as
             // Wine's longer escapes would allow, would give a wrong folder.
             test::WriteFile(dir / "home/.config/lutris/games/world-of-warcraft-1700000000.yml",
                             "game:\n  arch: win64\n  prefix: \"" + (dir / "lutris").string() +
                                 "/\\xC9clair\"\ngame_slug: world-of-warcraft\n");
             return "";
         },
         Kind::kGame,
         {"disque/jeux/world of warcraft/"},
         PrefixKind::kLutris},
        {"Lutris default game path ~/Games",
         [](const fs::path& dir) {
             // No Lutris game file is written here; the prefix must be found by its place below
             // ~/Games.
             MakePrefix(dir / "home/Games/battlenet", {{k64, kRetail}});
             Game(dir / "home/Games/battlenet/drive_c/Program Files (x86)/World of Warcraft/_retail_", "Interface");
             return "";
         },
         Kind::kGame,
         {"home/Games/battlenet/drive_c/Program Files (x86)/World of Warcraft/_retail_/"},
         PrefixKind::kLutris},
        {"Bottles (Flatpak), two flavours to choose from",
         [](const fs::path& dir) {
             const fs::path bottle = dir / "home/.var/app/com.usebottles.bottles/data/bottles/bottles/Battle.net";
             MakePrefix(bottle, {{k64, R"(C:\\Program Files (x86)\\World of Warcraft\\)"}});
             // The older flavour is created first, yet _retail_ must be offered first. The
             // registry value names only the folder above both, so the search cannot choose
             // between them.
             Game(bottle / "drive_c/Program Files (x86)/World of Warcraft/_classic_era_", "WowClassic.exe");
             Game(bottle / "drive_c/Program Files (x86)/World of Warcraft/_retail_");
             return "";
         },
         Kind::kFlavours,
         {"home/.var/app/com.usebottles.bottles/data/bottles/bottles/Battle.net/drive_c/Program Files (x86)/World of "
          "Warcraft/_retail_/",
          "home/.var/app/com.usebottles.bottles/data/bottles/bottles/Battle.net/drive_c/Program Files (x86)/World of "
          "Warcraft/_classic_era_/"},
         PrefixKind::kBottles},
        {"Steam library listed in libraryfolders.vdf, names in other case",
         [](const fs::path& dir) {
             // The library lies outside the home folder, and this file is the only thing that
             // leads to it. Its prefixes sit at steamapps/compatdata, a number, then pfx.
             test::WriteFile(dir / "home/.local/share/Steam/steamapps/libraryfolders.vdf",
                             "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                                 (dir / "SteamLibrary").string() + "\"\n\t}\n}\n");
             const fs::path pfx = dir / "SteamLibrary/steamapps/compatdata/3141592653/pfx";
             MakePrefix(pfx, {{k64, kRetail}});
             // All three folder names differ in case from the registry value, and the program file
             // does too. The expected path repeats the names as created here.
             Game(pfx / "drive_c/program files (x86)/WORLD OF WARCRAFT/_Retail_", "wow.EXE");
             return "";
         },
         Kind::kGame,
         {"SteamLibrary/steamapps/compatdata/3141592653/pfx/drive_c/program files (x86)/WORLD OF WARCRAFT/_Retail_/"},
         PrefixKind::kSteam},
        {"Heroic default prefix, accented name written with four hex digits",
         [](const fs::path& dir) {
             const fs::path prefix = dir / "home/Games/Heroic/Prefixes/default/Battle.net";
             // Escapes of both lengths in one name: \x00c9 is É, t stands for itself, and \xe9 is
             // é, ended by the backslash after it. The value reads Été while the folder is été, so
             // ignoring case has to work beyond ASCII letters.
             MakePrefix(prefix, {{k64, R"(C:\\Games\\\x00c9t\xe9\\_retail_\\)"}});
             Game(prefix / "drive_c/games/été/_retail_");
             return "";
         },
         Kind::kGame,
         {"home/Games/Heroic/Prefixes/default/Battle.net/drive_c/games/été/_retail_/"},
         PrefixKind::kHeroic},
        {"a stale 64-bit value, the 32-bit one names the game",
         [](const fs::path& dir) {
             // C:\Moved does not exist, so the search must go on to the other value and not give
             // up on the prefix after the first one that leads nowhere.
             MakePrefix(dir / "home/.wine", {{k32, R"(C:\\WoW\\)"}, {k64, R"(C:\\Moved\\World of Warcraft\\)"}});
             Game(dir / "home/.wine/drive_c/WoW");
             return "";
         },
         Kind::kGame,
         {"home/.wine/drive_c/WoW/"},
         PrefixKind::kWine},
        {"a value naming a folder without the game",
         [](const fs::path& dir) {
             MakePrefix(dir / "home/.wine", {{k64, kRetail}});
             // The folder exists and is even named like a flavour, but Data does not make it a
             // game. A value that leads to a folder is thus not enough.
             fs::create_directories(dir / "home/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/Data");
             return "";
         },
         Kind::kNoGame,
         {},
         PrefixKind::kWine},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row keeps one launcher's prefix from being found in the next row.
        test::TempDir dir;
        fs::create_directories(dir.path() / "home");
        std::string winePrefix = row.layout(dir.path());
        // The fields are the home folder, $WINEPREFIX, the stored folder and whether to search on
        // after the first game. The stored folder is given as empty and not left unset, because
        // unset would read the real settings store.
        GameFolderLocation found = LocateGameFolders({(dir.path() / "home").string(), winePrefix, "", true});
        EXPECT_EQ(found.use.kind, row.kind);
        std::vector<std::string> expected;
        for (const std::string& f : row.folders) expected.push_back(dir.path().string() + "/" + f);
        // A single game is in folder, a choice in flavours. For kNoGame this compares flavours
        // with an empty list.
        EXPECT_EQ(found.use.kind == Kind::kGame ? std::vector<std::string>{found.use.folder} : found.use.flavours,
                  expected);
        if (row.kind == Kind::kNoGame) {
            EXPECT_FALSE(found.origin);
            continue;
        }
        // Must stop the test on failure, as the lines below read through the optional.
        ASSERT_TRUE(found.origin);
        EXPECT_EQ(found.origin->source, GameFolderOrigin::kWinePrefix);
        EXPECT_EQ(found.origin->prefix.kind, row.prefixKind);
        EXPECT_TRUE(found.others.empty());
    }
}

// Every entry below `root` with its size and time: what must not change.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // The iterator does not follow directory links by default. Otherwise the z: link of each
    // prefix would lead it through the whole file system.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        // Reads the type of the entry itself, so a link is noted as a link and not as the folder
        // it leads to. The size is added for regular files only, as file_size fails on
        // directories.
        auto status = it->symlink_status();
        tree[it->path().string()] = std::to_string(int(status.type())) + " " +
                                    (status.type() == fs::file_type::regular ? std::to_string(it->file_size()) : "") +
                                    " " +
                                    std::to_string(fs::last_write_time(it->path(), ec).time_since_epoch().count());
    }
    return tree;
}

TEST(GameFolderSearch, StoreFirstThenEveryOtherGameOnce) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    MakePrefix(home / ".wine", {{k64, kRetail}});
    const std::string wine = (home / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/").string();
    Game(wine);
    const fs::path bottle = home / ".local/share/bottles/bottles/WoW";
    // The two values overlap: the first names the folder above both flavours, the second names
    // _classic_ directly. The classic folder is reached twice and must still be listed once.
    MakePrefix(bottle, {{k64, R"(C:\\World of Warcraft\\)"}, {k32, R"(C:\\World of Warcraft\\_classic_\\)"}});
    const std::string bottleRetail = (bottle / "drive_c/World of Warcraft/_retail_/").string();
    const std::string bottleClassic = (bottle / "drive_c/World of Warcraft/_classic_/").string();
    Game(bottleRetail);
    Game(bottleClassic, "WowClassic.exe");
    const std::string own = (dir.path() / "WoW/").string();
    Game(own, "Interface");
    // Taken once the whole layout stands; from here on nothing in this test writes below dir.
    const auto before = Tree(dir.path());

    // An origin carries the registry value with its escapes undone, so each pair of backslashes in
    // kRetail is a single one here.
    const GameFolderOrigin fromWine{GameFolderOrigin::kWinePrefix,
                                    {PrefixKind::kWine, (home / ".wine").string()},
                                    "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"};
    const WinePrefix bottles{PrefixKind::kBottles, bottle.string()};
    const GameFolderOrigin from64{GameFolderOrigin::kWinePrefix, bottles, "C:\\World of Warcraft\\"};
    const GameFolderOrigin from32{GameFolderOrigin::kWinePrefix, bottles, "C:\\World of Warcraft\\_classic_\\"};

    // Nothing stored: the first prefix's game; the others in search order, the classic folder
    // that both of the bottle's values name listed once.
    GameFolderLocation found = LocateGameFolders({home.string(), "", "", true});
    EXPECT_EQ(found.use, (GameFolderResolution{Kind::kGame, wine, {}}));
    EXPECT_EQ(found.origin, fromWine);
    // Both flavours bear the origin of the 64-bit value, because it reached them first; the later
    // value adds no entry and does not replace the origin.
    EXPECT_EQ(found.others, (std::vector<FoundGameFolder>{{bottleRetail, from64}, {bottleClassic, from64}}));

    // The stored folder comes first ("/" added); a stored folder that a prefix names too is
    // listed once.
    found = LocateGameFolders({home.string(), "", dir.path().string() + "/WoW", true});
    EXPECT_EQ(found.use, (GameFolderResolution{Kind::kGame, own, {}}));
    // The origin keeps the stored text as it was, without the slash, while the folder in use has
    // it added.
    EXPECT_EQ(found.origin, (GameFolderOrigin{GameFolderOrigin::kSettingsStore, {}, dir.path().string() + "/WoW"}));
    // The three are the game in ~/.wine and the two flavours in the bottle; now that another
    // folder is in use, the first prefix's game moves into this list.
    EXPECT_EQ(found.others.size(), 3u);
    found = LocateGameFolders({home.string(), "", bottleClassic, true});
    EXPECT_EQ(found.use.folder, bottleClassic);
    // The bottle's classic folder is in use, so it is left out of the others even though the
    // registry values lead to it again.
    EXPECT_EQ(found.others, (std::vector<FoundGameFolder>{{wine, fromWine}, {bottleRetail, from64}}));

    // Start-up stops at the first game.
    found = LocateGameFolders({home.string(), "", own, false});
    // With the last field false the others stay empty, although three more games are there to be
    // found.
    EXPECT_EQ(found.use.folder, own);
    EXPECT_TRUE(found.others.empty());

    // A stored folder without the game (or gone) is passed over, as is an empty store.
    found = LocateGameFolders({home.string(), "", (dir.path() / "gone").string(), false});
    // The missing folder leaves no trace in the result: the origin is the prefix, as if nothing
    // had been stored.
    EXPECT_EQ(found.origin, fromWine);
    EXPECT_TRUE(found.others.empty());

    // Unset, the settings store is read.
    test::TempDir config;
    // The store lies in a temporary folder of its own, apart from dir, so its file does not show
    // up in the final comparison of the tree.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, own), 1);
    // Only nullopt makes the search read the store itself. An empty string, as used above, means
    // that nothing is stored.
    found = LocateGameFolders({home.string(), "", std::nullopt, false});
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(found.origin->source, GameFolderOrigin::kSettingsStore);

    // No game anywhere.
    found = LocateGameFolders({(dir.path() / "nobody").string(), "", "", true});
    EXPECT_EQ(found.use.kind, Kind::kNoGame);
    EXPECT_FALSE(found.origin);
    EXPECT_TRUE(found.others.empty());

    EXPECT_EQ(Tree(dir.path()), before);  // nothing written into the prefixes or the game folders
}

}  // namespace
}  // namespace parlo
