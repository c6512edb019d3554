// parlo-cli finds the game where Linux players have it: a backup without --game-folder from each
// launcher's prefix, the checks of --game-folder, and `locate`.
#include <functional>

#include "commands/Texts.h"
#include "integration/cli/CliGameFixture.h"
#include "support/WinePrefixFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::kWineKey32;
using test::kWineKey64;

// Builds Wine prefixes and game folders on disk, runs parlo-cli on them and checks which folder it
// picks. The first test sets up one launcher per round and has both a backup and locate show that
// its game was found. The second gives --game-folder missing, empty, ambiguous and valid folders,
// and the third checks the order of locate's list as sources are added. All of it lives under the
// fixture's home and dir, so a case can see whatever an earlier one left there.
constexpr const char* kRetail = R"(C:\\Program Files (x86)\\World of Warcraft\\_retail_\\)";

class CliGameFolder : public test::CliGame {};

// make builds the prefix only; the loop then creates the game at the path it returns, so that path
// must be the spelling expected on disk.
struct Layout {
    const char* name;
    // Lays out the prefix; returns the game folder it names (a marker add-on goes into it).
    std::function<fs::path(const fs::path& home, const fs::path& dir)> make;
    // Compared with the start of the text after the tab in locate's output; the prefix path may
    // follow it.
    const char* kind;          // what locate names
    bool viaVariable = false;  // the prefix is $WINEPREFIX (dir/prefix)
};

TEST_F(CliGameFolder, BacksUpTheGameOfEachLaunchersPrefix) {
    const Layout layouts[] = {
        {"$WINEPREFIX",
         [](const fs::path&, const fs::path& dir) {
             // The raw string keeps each backslash doubled, which is how Wine's registry files
             // write one.
             test::MakeWinePrefix(dir / "prefix", {{kWineKey64, kRetail}});
             return dir / "prefix/drive_c/Program Files (x86)/World of Warcraft/_retail_";
         },
         "WINEPREFIX", true},
        {"~/.wine, 32-bit, Korean names written as escapes",
         [](const fs::path& home, const fs::path&) {
             // The escapes reach the registry file as text, one per UTF-16 unit: \xac8c\xc784 has
             // to come back as 게임.
             test::MakeWinePrefix(
                 home / ".wine",
                 {{kWineKey32, R"(C:\\\xac8c\xc784\\\xc6d4\xb4dc \xc624\xbe0c \xc6cc\xd06c\xb798\xd504\xd2b8\\)"}});
             return home / ".wine/drive_c/게임/월드 오브 워크래프트";
         },
         "Wine"},
        {"Lutris game file, drive D: linked elsewhere, names in other case",
         [](const fs::path& home, const fs::path& dir) {
             // The registry says Jeux and World Of Warcraft, the disk has jeux and world of
             // warcraft. The lookup has to ignore case and yet report the names as they are on
             // disk.
             test::MakeWinePrefix(dir / "lutris/battlenet", {{kWineKey64, R"(D:\\Jeux\\World Of Warcraft\\)"}});
             // Drive D: is a link in dosdevices, so this must follow MakeWinePrefix. The expected
             // path starts at the link's target, not at the link.
             fs::create_directory_symlink(dir / "disque", dir / "lutris/battlenet/dosdevices/d:");
             test::WriteFile(home / ".local/share/lutris/games/world-of-warcraft-1700000000.yml",
                             "game:\n  arch: win64\n  prefix: " + (dir / "lutris/battlenet").string() + "\n");
             return dir / "disque/jeux/world of warcraft";
         },
         "Lutris"},
        {"Bottles (Flatpak), the one flavour below the install path",
         [](const fs::path& home, const fs::path&) {
             const fs::path bottle = home / ".var/app/com.usebottles.bottles/data/bottles/bottles/Battle.net";
             // The registry names the install path without a flavour. _classic_ is the only game
             // below it, so it is taken without a question.
             test::MakeWinePrefix(bottle, {{kWineKey64, R"(C:\\Program Files (x86)\\World of Warcraft\\)"}});
             return bottle / "drive_c/Program Files (x86)/World of Warcraft/_classic_";
         },
         "Bottles"},
        {"Steam library listed in libraryfolders.vdf",
         [](const fs::path& home, const fs::path& dir) {
             // The library lies outside home, so this file is what leads to it.
             test::WriteFile(home / ".steam/steam/steamapps/libraryfolders.vdf",
                             "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                                 (dir / "SteamLibrary").string() + "\"\n\t}\n}\n");
             const fs::path pfx = dir / "SteamLibrary/steamapps/compatdata/2718281828/pfx";
             test::MakeWinePrefix(pfx, {{kWineKey64, kRetail}});
             return pfx / "drive_c/program files (x86)/WORLD OF WARCRAFT/_Retail_";
         },
         "Steam"},
        {"Heroic default prefix, accented name with four hex digits",
         [](const fs::path& home, const fs::path&) {
             const fs::path prefix = home / "Games/Heroic/Prefixes/default/Battle.net";
             // É is written with four hex digits and é with two: \x00c9t\xe9 reads as Été, the
             // escape ending before the t and before the backslash.
             test::MakeWinePrefix(prefix, {{kWineKey64, R"(C:\\Games\\\x00c9t\xe9\\_retail_\\)"}});
             return prefix / "drive_c/Games/Été/_retail_";
         },
         "Heroic"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // An earlier launcher's prefix left in home could be found in place of this one.
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path game = layout.make(home, dir.path());
        test::MakeGame(game, "Wow.exe");
        // The text differs in each round, so an archive stored by an earlier round cannot pass for
        // this one's.
        test::WriteFile(game / "Interface/AddOns/Marker/Marker.lua", std::string("-- ") + layout.name + "\n");
        const std::string prefix = layout.viaVariable ? (dir.path() / "prefix").string() : "";

        test::CliRun r = Parlo("--yes backup --addon", prefix);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Stored("__Interface.zip", "Interface/AddOns/Marker/Marker.lua"),
                  std::string("-- ") + layout.name + "\n");
        EXPECT_TRUE(fs::is_directory(game / "Sarvo/Temp"));

        r = Parlo("locate", prefix);
        EXPECT_EQ(r.code, 0) << r.err;
        // locate separates folder and source with a tab; the folder ends in a slash and keeps its
        // spelling on disk.
        EXPECT_EQ(r.out.substr(0, r.out.find('\t')), game.string() + "/");
        EXPECT_EQ(r.out.substr(r.out.find('\t') + 1).rfind(layout.kind, 0), 0u) << r.out;
        // These lie outside home, so clearing home does not reach them. remove_all accepts a path
        // that is not there, as most are in any one round.
        fs::remove_all(dir.path() / "prefix");
        fs::remove_all(dir.path() / "lutris");
        fs::remove_all(dir.path() / "disque");
        fs::remove_all(dir.path() / "SteamLibrary");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "xdg/parlo/settings")) << "a prefix's folder is used, not stored";
}

TEST_F(CliGameFolder, GameFolderOptionMustNameAGame) {
    const fs::path install = dir.path() / "World of Warcraft";
    fs::create_directories(install / "Data");
    // _retail_ is expected first although _beta_ is created first and sorts first by name, so the
    // list follows neither order.
    const std::string several = std::string(kSeveralFlavoursMessage) + "\n" + (install / "_retail_/").string() + "\n" +
                                (install / "_beta_/").string() + "\n";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string folder;
        int code;
        std::string err;
    };
    // The order counts: each before runs just ahead of its own command, the first two cases need
    // an install without a game, and the last uses the _beta_ made by the third.
    const Case cases[] = {
        {"no such folder", [] {}, (dir.path() / "typo").string(), 2, std::string(kFolderNotThereMessage) + "\n"},
        {"no game in it", [] {}, install.string(), 2, std::string(kNoGameInFolderMessage) + "\n"},
        {"several flavours",
         [&] {
             test::MakeGame(install / "_beta_", "WowB.exe");
             test::MakeGame(install / "_retail_");
         },
         install.string(), 2, several},
        {"one of them, relative to the current directory", [] {}, "../World of Warcraft/_beta_", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        test::CliRun r = Parlo("--game-folder " + test::Quote(c.folder) + " --yes backup --addon");
        EXPECT_EQ(r.code, c.code);
        // A backup that goes ahead writes its question to standard error even with --yes, so the
        // text is compared for refusals only.
        if (c.code != 0) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out.empty(), c.code != 0) << "refused before the login and the question";
    }
    EXPECT_FALSE(fs::exists(dir.path() / "typo")) << "nothing created";
    // The backup that succeeded worked inside _beta_, and the refused ones left nothing in the
    // folder above it.
    EXPECT_FALSE(fs::exists(install / "Sarvo"));
    // The title carries the flavour's folder name, which shows that _beta_ was sent and not its
    // neighbour.
    EXPECT_EQ(Stored("__Interface.zip", "Interface/AddOns/Bagnon/Bagnon.toc"), "## Title: Bagnon _beta_\n");

    // The same flavours named by a prefix without --game-folder: listed, exit 2.
    test::MakeWinePrefix(home / ".wine", {{kWineKey64, R"(Z:\\)" + install.relative_path().generic_string() + "\\\\"}});
    test::CliRun r = Parlo("--yes reset");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, several);
    // --yes had already answered reset's question, so the refusal over two candidates is what kept
    // this folder.
    EXPECT_TRUE(fs::exists(install / "_retail_/WTF"));
}

TEST_F(CliGameFolder, LocateListsTheFolderInUseThenTheOthers) {
    // With no prefix, stored choice or option there is nothing to list: the message goes to
    // standard error and standard output stays empty.
    test::CliRun r = Parlo("locate");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kInstallPathMissingCli) + "\n");

    test::MakeWinePrefix(home / ".wine", {{kWineKey64, kRetail}});
    const std::string wine = (home / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/").string();
    test::MakeGame(wine);
    const fs::path bottle = home / ".local/share/bottles/bottles/WoW";
    // Two flavours below one install path stop a command that needs a single game, but locate
    // lists both, _retail_ first.
    test::MakeWinePrefix(bottle, {{kWineKey64, R"(C:\\World of Warcraft\\)"}});
    test::MakeGame(bottle / "drive_c/World of Warcraft/_retail_");
    test::MakeGame(bottle / "drive_c/World of Warcraft/_classic_", "WowClassic.exe");
    const std::string own = (dir.path() / "WoW/").string();
    // No prefix names this folder, so the exact comparison below also shows that locate does not
    // list it yet.
    test::MakeGame(own);

    r = Parlo("locate");
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string bottles = "\tBottles " + bottle.string() + "\n";
    const std::string others = (bottle / "drive_c/World of Warcraft/_retail_/").string() + bottles +
                               (bottle / "drive_c/World of Warcraft/_classic_/").string() + bottles;
    EXPECT_EQ(r.out, wine + "\tWine " + (home / ".wine").string() + "\n" + others);

    // --game-folder is for its run only; the player's stored choice comes first. locate needs
    // neither the service nor a login.
    r = Parlo("--game-folder " + test::Quote(own) + " status");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "xdg/parlo/settings"));
    // The stored choice is one line, the registry path of InstallPath and the folder after the
    // equals sign.
    test::WriteFile(
        dir.path() / "xdg/parlo/settings",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Blizzard Entertainment\\World of Warcraft\\InstallPath=" + own + "\n");
    // Without its configuration file locate has no hosts to read from there, and it must still
    // succeed.
    fs::remove(conf);
    r = Parlo("locate", "", false);
    EXPECT_EQ(r.code, 0) << r.err;
    // The stored folder goes on top and the prefixes' folders follow in the same order as before.
    EXPECT_EQ(r.out, own + "\tsettings store\n" + wine + "\tWine " + (home / ".wine").string() + "\n" + others);
}

}  // namespace
}  // namespace parlo
