// Files Parlo did not write, made hostile in every way a reader meets them: a folder, a FIFO or a
// link to /dev/zero under the name, a file that cannot be read, a huge file. Each reader passes
// it over at once and goes on; nothing blocks, grows without bound or ends the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/Config.h"
#include "gamefolder/GameFolder.h"
#include "gamefolder/GameFolderSearch.h"
#include "platform/CauseLog.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"
#include "support/WinePrefixFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

enum class Hostile { Folder, Fifo, DevZero, Unreadable, Huge };

struct HostileKind {
    Hostile kind;
    const char* name;
};
constexpr HostileKind kHostile[] = {
    {Hostile::Folder, "folder"},         {Hostile::Fifo, "FIFO"}, {Hostile::DevZero, "link to /dev/zero"},
    {Hostile::Unreadable, "unreadable"}, {Hostile::Huge, "huge"},
};

// Puts the hostile thing under `file`'s name.
void MakeHostile(const fs::path& file, Hostile kind) {
    fs::create_directories(file.parent_path());
    switch (kind) {
        case Hostile::Folder: fs::create_directories(file / "inside"); break;
        case Hostile::Fifo: ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << file; break;
        case Hostile::DevZero: fs::create_symlink("/dev/zero", file); break;
        case Hostile::Unreadable:
            if (geteuid() == 0) {
                // Permissions do not bind root; reading a process's memory at address 0 fails (EIO).
                fs::create_symlink("/proc/self/mem", file);
            } else {
                test::WriteFile(file, "game:\n  prefix: /nowhere\n");
                fs::permissions(file, fs::perms::none);
            }
            break;
        case Hostile::Huge:
            test::WriteFile(file, "WINE REGISTRY Version 2\n");
            fs::resize_file(file, 1ull << 30);  // sparse: over every reader's cap
            break;
    }
}

// The places a prefix search reads, each with the file there that a launcher or Wine wrote.
struct Place {
    const char* name;
    const char* file;    // below the home folder
    const char* prefix;  // the prefix folder to make beside it (its drive_c), or null
    bool logged;         // a launcher's file: passed over with its cause under --verbose
};
constexpr Place kPlaces[] = {
    {"Lutris game file", ".local/share/lutris/games/wow.yml", nullptr, true},
    {"Steam library list", ".local/share/Steam/steamapps/libraryfolders.vdf", nullptr, true},
    {"Bottles system.reg", ".local/share/bottles/bottles/WoW/system.reg", ".local/share/bottles/bottles/WoW", false},
    {"Heroic system.reg", "Games/Heroic/Prefixes/WoW/system.reg", "Games/Heroic/Prefixes/WoW", false},
    {"Wine system.reg", ".wine/system.reg", ".wine", false},
};

TEST(OutsideFiles, PrefixSearchPassesOverWhatItCannotReadAndGoesOn) {
    StartCauseLog("parlo-test");
    for (const Place& place : kPlaces) {
        for (const HostileKind& hostile : kHostile) {
            SCOPED_TRACE(std::string(place.name) + " as a " + hostile.name);
            test::TempDir dir;
            const fs::path home = dir.path() / "home";
            // The game in the prefix searched last: the search must get that far.
            const fs::path good = home / "Games/Heroic/Prefixes/default/Good";
            test::MakeWinePrefix(good, {{test::kWineKey64, "C:\\\\Games\\\\WoW\\\\"}});
            test::MakeGame(good / "drive_c/Games/WoW");
            if (place.prefix) fs::create_directories(home / place.prefix / "drive_c");
            MakeHostile(home / place.file, hostile.kind);

            GameFolderSearch search;
            search.home = home.string();
            search.winePrefix = "";
            search.stored = "";
            testing::internal::CaptureStderr();
            const GameFolderLocation found = LocateGameFolders(search);
            const std::string log = testing::internal::GetCapturedStderr();

            EXPECT_EQ(found.use.kind, GameFolderResolution::kGame);
            EXPECT_EQ(found.use.folder, (good / "drive_c/Games/WoW").string() + "/");
            ASSERT_TRUE(found.origin);
            EXPECT_EQ(found.origin->prefix.path, good.string());
            EXPECT_TRUE(found.others.empty());
            if (place.logged) {
                EXPECT_NE(log.find((home / place.file).string()), std::string::npos) << log;
            }
        }
    }
}

// The configuration and the settings store: the file's name and why it cannot be read.
TEST(OutsideFiles, ConfigurationAndSettingsStoreSayWhatTheyCannotRead) {
    const char* why[] = {"it is a folder", "it is a FIFO", "it is a device", "", "larger than"};
    for (const HostileKind& hostile : kHostile) {
        SCOPED_TRACE(hostile.name);
        test::TempDir dir;
        const fs::path conf = dir.path() / "parlo.conf";
        MakeHostile(conf, hostile.kind);
        std::string error;
        EXPECT_FALSE(LoadConfig(conf.string(), error));
        EXPECT_EQ(error.rfind(conf.string() + ": cannot be read: ", 0), 0u) << error;
        EXPECT_NE(error.find(why[static_cast<int>(hostile.kind)]), std::string::npos) << error;

        // Found in its usual place, it is an error all the same, not the built-in defaults.
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        MakeHostile(dir.path() / "parlo/parlo.conf", hostile.kind);
        EXPECT_FALSE(LoadConfig("", error));
        EXPECT_NE(error.find((dir.path() / "parlo/parlo.conf").string()), std::string::npos) << error;

        MakeHostile(dir.path() / "parlo/settings", hostile.kind);
        std::string out = "junk";
        EXPECT_EQ(RegistryReadString(kInstallPathValue, out, kGameFolderCapacity), -1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(RegistryWriteString(kInstallPathValue, "/games/wow/"), 0);  // never written over
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace parlo
