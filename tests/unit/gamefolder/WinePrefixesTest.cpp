/*
 * Checks the way from a launcher's own settings to a folder on disk. The first tests work on text
 * alone: names compared without case, the prefix in a Lutris game file, and Steam's list of
 * libraries. The later ones build prefixes in a temporary folder with MakePrefix and check which
 * are found, in what order and with which kind, and then how a Windows path maps to a disk path
 * within one prefix.
 */
#include "gamefolder/WinePrefixes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gamefolder/LauncherFiles.h"
#include "platform/NameMatch.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

// A prefix as Wine leaves it: system.reg, drive_c and the dosdevices links.
void MakePrefix(const fs::path& prefix) {
    test::WriteFile(prefix / "system.reg", "WINE REGISTRY Version 2\n");
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(prefix / "dosdevices");
    // The target is relative to dosdevices, so it leads to this prefix's own drive_c wherever the
    // temporary folder lies.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix / "dosdevices/z:");
}

// Case is ignored beyond ASCII, as with É and é, but nothing else is loosened: a trailing space or
// an umlaut makes two names differ. In the last case \xc9 and \xe9 would be É and é in Latin-1,
// yet they stay different because the bytes are not valid UTF-8.
TEST(NameMatch, ComparesLikeWindows) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"World of Warcraft", "WORLD OF WARCRAFT", true},
        {"Éclair café", "éCLAIR CAFÉ", true},
        {"월드 오브 워크래프트", "월드 오브 워크래프트", true},
        {"월드", "월드 ", false},
        {"Wörld", "World", false},
        {"\xff"
         "ABC",
         "\xff"
         "abc",
         true},  // not UTF-8: ASCII letters only
        {"\xc9"
         "a",
         "\xe9"
         "a",
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesEqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Only a prefix key directly under the top-level game section counts. Inside a scalar a single
// line break reads as one space, an empty line as one newline, and an escaped break as nothing,
// with the next line's indentation dropped. So a break after "prefix" gives "prefix x", while an
// escaped break between two Korean syllables joins them. Null, empty and unterminated values give
// no prefix at all, not an empty path.
TEST(LauncherFiles, LutrisPrefixAsPyYamlWritesIt) {
    struct Case {
        const char* yaml;
        std::optional<std::string> prefix;
    } cases[] = {
        {"game:\n  arch: win64\n  exe: /home/u/Games/wow/drive_c/x.exe\n  prefix: /home/u/Games/wow\nname: WoW\n",
         "/home/u/Games/wow"},
        // A long plain scalar folded onto the next line.
        {"game:\n  prefix: /home/someone/Games/a very long folder name with many spaces in it/world\n"
         "    of warcraft prefix\ngame_slug: world-of-warcraft\n",
         "/home/someone/Games/a very long folder name with many spaces in it/world of warcraft prefix"},
        // Non-ASCII as \u and \x escapes, an escaped line break, an escaped space after it.
        {"game:\n  exe: \"/home/user/Games/\\uC6D4\\uB4DC\\\n    /x.exe\"\n"
         "  prefix: \"/home/user/Games/\\uC6D4\\uB4DC \\uC624\\uBE0C \\uC6CC\\uD06C\\uB798\\uD504\\uD2B8\\\n"
         "    \\ \\xC9clair\"\ngame_slug: world-of-warcraft\n",
         "/home/user/Games/월드 오브 워크래프트 Éclair"},
        // A quoted scalar folded at a plain line break.
        {"game:\n  prefix: \"/home/someone/Games/a very long folder name with many spaces in it/\\uC6D4\\\n"
         "    \\uB4DC prefix\n    x\"\n",
         "/home/someone/Games/a very long folder name with many spaces in it/월드 prefix x"},
        {"game:\n  prefix: \"/home/u/a   \n\n    b\"\n", "/home/u/a\nb"},  // blanks at a break dropped
        {"game:\n  prefix: '/home/someone/Games/it''s: #here'\n", "/home/someone/Games/it's: #here"},
        {"game:\n  prefix: /home/u/wow # comment\n", "/home/u/wow"},
        // Not the game's prefix: another section, a nested key, none at all, null.
        {"system:\n  prefix: /home/u/other\ngame:\n  exe: /x.exe\nwine:\n  prefix: /home/u/w\n", std::nullopt},
        {"game:\n  env:\n    prefix: /home/u/nested\n  exe: /x.exe\n", std::nullopt},
        {"game:\n  prefix: ~\n", std::nullopt},
        {"game:\n  prefix: ''\n", std::nullopt},
        {"game:\n  prefix: \"/unterminated\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LutrisGamePrefix(c.yaml), c.prefix) << c.yaml;
}

TEST(LauncherFiles, SteamLibraryFoldersOldAndNew) {
    const char* current = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/u/.local/share/Steam"
		"label"		""
		"apps"
		{
			"228980"		"123"
		}
	}
	"1"
	{
		"path"		"/mnt/games/Steam \"Library\""
		"totalsize"		"0"
	}
}
)";
    // The numbered key 228980 under apps sits deeper than the library blocks and must not be taken
    // for a library. Quotes escaped in the file come back bare.
    EXPECT_EQ(SteamLibraryFolders(current),
              (std::vector<std::string>{"/home/u/.local/share/Steam", "/mnt/games/Steam \"Library\""}));
    const char* old =
        "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n"
        "\t\"ContentStatsID\"\t\t\"-1\"\n\t\"1\"\t\t\"/mnt/old\\\\lib\"\n}\n";
    // In this form the numbered key holds the path itself. The two entries with word keys also
    // hold text, but are not libraries. Four backslashes in the literal are two in the file and
    // one in the path.
    EXPECT_EQ(SteamLibraryFolders(old), std::vector<std::string>{"/mnt/old\\lib"});
    EXPECT_TRUE(SteamLibraryFolders("").empty());
}

TEST(WinePrefixes, FoundInLauncherOrderEachOnce) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path custom = dir.path() / "custom prefix";
    const fs::path library = dir.path() / "SteamLibrary";
    MakePrefix(custom);
    MakePrefix(home / ".wine");
    // Lies outside home, so only the prefix line in wow-1.yml can lead to it.
    MakePrefix(dir.path() / "lutris/wow");
    test::WriteFile(home / ".local/share/lutris/games/wow-1.yml",
                    "game:\n  prefix: " + (dir.path() / "lutris/wow").string() + "\n");
    // The tilde has to mean the home folder passed in, not that of the user running the test.
    test::WriteFile(home / ".config/lutris/games/old.yml", "game:\n  prefix: ~/.wine\n");  // a second name for ~/.wine
    // Settings that name a folder which does not exist must add nothing to the list.
    test::WriteFile(home / ".var/app/net.lutris.Lutris/data/lutris/games/missing.yml", "game:\n  prefix: /nowhere\n");
    MakePrefix(home / "Games/battlenet");
    // A drive_c alone does not make a prefix; this folder has no system.reg and must stay out.
    fs::create_directories(home / "Games/not a prefix/drive_c");
    MakePrefix(home / ".var/app/com.usebottles.bottles/data/bottles/bottles/WoW");
    MakePrefix(home / ".local/share/Steam/steamapps/compatdata/3141592653/pfx");
    // ~/.steam/steam is a link to the same Steam; its library list names one more library.
    fs::create_directories(home / ".steam");
    // Through this link the same compatdata folder can be reached by a second path, which must not
    // give a second entry.
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    // Library "0" is the main Steam folder again, so its prefix is reachable both directly and
    // through this list. Library "1" is known only from here.
    test::WriteFile(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
                    "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"" + (home / ".local/share/Steam").string() +
                        "\"\n}\n\"1\"\n{\n\"path\" \"" + library.string() + "\"\n}\n}\n");
    MakePrefix(library / "steamapps/compatdata/2000/pfx");
    MakePrefix(home / "Games/Heroic/Prefixes/default/World of Warcraft");
    MakePrefix(home / "Games/Heroic/Prefixes/Battle.net/pfx");  // Heroic with Proton

    // Directory iteration has no fixed order, so this list holds only if the finder orders entries
    // itself: Battle.net comes before default although it was made later, and the Lutris prefix
    // named in a game file comes before the one under Games.
    std::vector<WinePrefix> expected = {
        {PrefixKind::kWinePrefixVariable, custom.string()},
        {PrefixKind::kWine, (home / ".wine").string()},
        {PrefixKind::kLutris, (dir.path() / "lutris/wow").string()},
        {PrefixKind::kLutris, (home / "Games/battlenet").string()},
        {PrefixKind::kBottles, (home / ".var/app/com.usebottles.bottles/data/bottles/bottles/WoW").string()},
        {PrefixKind::kSteam, (home / ".local/share/Steam/steamapps/compatdata/3141592653/pfx").string()},
        {PrefixKind::kSteam, (library / "steamapps/compatdata/2000/pfx").string()},
        {PrefixKind::kHeroic, (home / "Games/Heroic/Prefixes/Battle.net/pfx").string()},
        {PrefixKind::kHeroic, (home / "Games/Heroic/Prefixes/default/World of Warcraft").string()},
    };
    // The variable is given with a trailing slash, but the entry is expected without it.
    EXPECT_EQ(FindWinePrefixes(home.string(), custom.string() + "/"), expected);

    // $WINEPREFIX naming ~/.wine counts once, as WINEPREFIX.
    expected.erase(expected.begin());
    // The custom prefix was known only through the variable, so its entry was erased above. That
    // leaves ~/.wine in front, and it changes kind instead of being listed a second time.
    expected.front().kind = PrefixKind::kWinePrefixVariable;
    EXPECT_EQ(FindWinePrefixes(home.string(), (home / ".wine").string()), expected);
    // A home folder that does not exist, with no variable set, gives an empty list and no error.
    EXPECT_TRUE(FindWinePrefixes((dir.path() / "empty").string(), std::string()).empty());
}

// Each part of the Windows path is matched to a real folder without regard to case, and the result
// carries the spelling on disk: "PROGRAM FILES (X86)" comes back as "Program Files (x86)".
TEST(WinePrefixes, WindowsPathFollowsDrivesAndCase) {
    test::TempDir dir;
    const fs::path prefix = dir.path() / "pfx";
    MakePrefix(prefix);
    const fs::path disk = dir.path() / "other disk";
    fs::create_directories(disk / "jeux/Éclair café/_retail_");
    // Expected paths on this drive start at the link's target, not at dosdevices/d:.
    fs::create_directory_symlink(disk, prefix / "dosdevices/d:");
    fs::create_directories(prefix / "drive_c/Program Files (x86)/world of warcraft/_retail_");
    fs::create_directories(prefix / "drive_c/게임/월드 오브 워크래프트");
    const std::string c = (prefix / "drive_c").string();

    struct Case {
        std::string windows;
        std::optional<std::string> disk;
    } cases[] = {
        {"C:\\Program Files (x86)\\World of Warcraft\\_retail_\\",
         c + "/Program Files (x86)/world of warcraft/_retail_"},
        {"c:/PROGRAM FILES (X86)/World of Warcraft", c + "/Program Files (x86)/world of warcraft"},
        {"C:\\게임\\월드 오브 워크래프트\\", c + "/게임/월드 오브 워크래프트"},
        {"D:\\Jeux\\ÉCLAIR CAFÉ\\_Retail_", (disk / "jeux/Éclair café/_retail_").string()},
        {"Z:" + (disk / "jeux").string(), (disk / "jeux").string()},  // z: is the root
        {"C:\\", c},
        {"C:\\Program Files (x86)\\World of Warcraft\\..\\World of Warcraft",
         c + "/Program Files (x86)/world of warcraft"},
        {"C:\\Program Files\\World of Warcraft", std::nullopt},
        {"E:\\Games", std::nullopt},  // no such drive
        {"\\\\server\\share\\wow", std::nullopt},
        {"Program Files", std::nullopt},
        {"C:Program Files", std::nullopt},
        {"", std::nullopt},
    };
    // Both slashes separate parts, a trailing one is dropped, and ".." steps back up. A path has
    // to start with a drive, a colon and a slash: network shares, relative paths and "C:Program
    // Files", which Windows reads against the drive's current folder, give no result. Neither does
    // a folder that is not on disk.
    for (const Case& k : cases) EXPECT_EQ(WindowsPathOnDisk(prefix.string(), k.windows), k.disk) << k.windows;

    // A prefix without dosdevices (not yet started by Wine) still has its drive C.
    fs::remove_all(prefix / "dosdevices");
    // remove_all deleted the links and not what they point to, so drive_c and its folders are
    // still there. This name differs from the Korean folder's and finds nothing.
    EXPECT_EQ(WindowsPathOnDisk(prefix.string(), "C:\\GAME\\월드 오브 워크래프트"), std::nullopt);
    EXPECT_EQ(WindowsPathOnDisk(prefix.string(), "C:\\게임\\월드 오브 워크래프트"), c + "/게임/월드 오브 워크래프트");
    // Drive D existed only as a link in dosdevices, so unlike C it has nothing to fall back on.
    EXPECT_EQ(WindowsPathOnDisk(prefix.string(), "D:\\Jeux"), std::nullopt);
}

}  // namespace
}  // namespace parlo
