#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/WorkFolders.h"
#include "backup/ArchiveBuilder.h"
#include "backup/Restore.h"
#include "support/ScriptedPrompter.h"
#include "unit/backup/BackupTestUtil.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::Shell;
using test::Script;
using test::Tree;
using test::WriteFile;
using Files = std::map<std::string, std::string>;

class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        game = dir.slashed();
        ASSERT_TRUE(PrepareWorkFolders(game));
    }
    fs::path At(const std::string& rel) const { return dir.path() / rel; }
    std::string Archive(const BackupCategory& c) const { return game + kTempFolder + std::string(c.archiveName); }

    // Writes `files` below a scratch game folder and packs `category` from it with Parlo's builder.
    void Pack(const BackupCategory& category, const Files& files) {
        test::TempDir src;
        ASSERT_TRUE(PrepareWorkFolders(src.slashed()));
        for (auto& [name, content] : files) WriteFile(src.path() / name, content);
        ASSERT_TRUE(BuildCategoryArchive(src.slashed(), category).Is(BuildCode::Built));
        fs::copy_file(TempArchivePath(src.slashed(), category), Archive(category),
                      fs::copy_options::overwrite_existing);
    }
    // An archive from Python's zipfile or a Windows-style writer (see makezip.py).
    void PyZip(const BackupCategory& c, const std::string& mode, const std::vector<std::string>& entries) {
        std::string cmd = "python3 " + Script("makezip.py") + " " + Quote(Archive(c)) + " " + mode;
        for (auto& e : entries) cmd += " " + Quote(e);
        std::string out;
        ASSERT_EQ(Shell(cmd, &out), 0) << out;
    }
    Files Under(const std::string& rel) const { return Tree(At(rel)); }

    test::TempDir dir;
    std::string game;
};

TEST_F(Restore, FirstAndSecondRestoreRotateAndSnapshotOnce) {
    WriteFile(At("Interface/AddOns/Old/Old.lua"), "old");
    WriteFile(At("Interface/AddOns/Keep/Keep.lua"), "v1");
    WriteFile(At("WTF/Config.wtf"), "wtf");
    Pack(kInterface, {{"Interface/AddOns/Keep/Keep.lua", "v2"}, {"Interface/AddOns/New/New.lua", "new"}});

    ASSERT_EQ(ApplyDownloads(game, kInterfaceBit), 0);
    const Files before{{"AddOns/", ""}, {"AddOns/Old/", ""}, {"AddOns/Old/Old.lua", "old"},
                       {"AddOns/Keep/", ""}, {"AddOns/Keep/Keep.lua", "v1"}};
    const Files restored{{"AddOns/", ""}, {"AddOns/Keep/", ""}, {"AddOns/Keep/Keep.lua", "v2"},
                         {"AddOns/New/", ""}, {"AddOns/New/New.lua", "new"}};
    EXPECT_EQ(Under("Interface"), restored);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), before);  // the file the archive lacks ends up only here
    EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
    EXPECT_EQ(Under("Sarvo/Original/WTF"), (Files{{"Config.wtf", "wtf"}}));  // all four snapshots
    EXPECT_FALSE(fs::exists(At("Sarvo/Recent/WTF")));
    EXPECT_TRUE(fs::exists(Archive(kInterface)));  // the download stays
    EXPECT_EQ(Under("Sarvo/Temp"), (Files{{"__Interface.zip", test::ReadFile(Archive(kInterface))}}));

    Pack(kInterface, {{"Interface/Third.lua", "3"}});
    ASSERT_EQ(ApplyDownloads(game, kInterfaceBit), 0);
    EXPECT_EQ(Under("Interface"), (Files{{"Third.lua", "3"}}));
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), restored);
    EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
    EXPECT_EQ(Under("Sarvo/Recent"), (Files{{"Interface/", ""}, {"Interface/AddOns/", ""},
                                            {"Interface/AddOns/Keep/", ""}, {"Interface/AddOns/Keep/Keep.lua", "v2"},
                                            {"Interface/AddOns/New/", ""}, {"Interface/AddOns/New/New.lua", "new"}}));
}

TEST_F(Restore, CacheGoesBackBelowCacheWdbKoKR) {
    WriteFile(At("Cache/WDB/koKR/old.wdb"), "old");
    WriteFile(At("Cache/WDB/enUS/other.wdb"), "other");
    Pack(kWdb, {{"Cache/WDB/koKR/itemcache.wdb", "items"}});
    ASSERT_EQ(ApplyDownloads(game, kWdbBit), 0);
    EXPECT_EQ(Under("Cache"), (Files{{"WDB/", ""}, {"WDB/enUS/", ""}, {"WDB/enUS/other.wdb", "other"},
                                     {"WDB/koKR/", ""}, {"WDB/koKR/itemcache.wdb", "items"}}));
    EXPECT_EQ(Under("Sarvo/Recent/WDB"), (Files{{"old.wdb", "old"}}));

    // Into a game folder that has no cache yet.
    fs::remove_all(At("Cache"));
    ASSERT_EQ(ApplyDownloads(game, kWdbBit), 0);
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"itemcache.wdb", "items"}}));
}

TEST_F(Restore, ArchivesOfOtherWritersRestore) {
    struct Case { const char* mode; std::string entry; std::string file; };
    const Case cases[] = {
        {"utf8", "Interface/AddOns/한글/설정.lua=u", "AddOns/한글/설정.lua"},
        {"utf8", "Interface/AddOns/ภาษา.lua=t", "AddOns/ภาษา.lua"},
        {"cp949", "Interface/AddOns/한글/설정.lua=c", "AddOns/한글/설정.lua"},
        {"cp949", "interface/AddOns/Lower.lua=l", "AddOns/Lower.lua"},  // folder name in another case
        {"utf8", "Interface/AddOns/a:b.lua=colon", "AddOns/a:b.lua"},    // ":" is only refused as a drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PyZip(kInterface, c.mode, {c.entry});
        ASSERT_EQ(ApplyDownloads(game, kInterfaceBit), 0);
        std::string content = c.entry.substr(c.entry.find('=') + 1);
        EXPECT_EQ(test::ReadFile(At("Interface/" + c.file)), content);
        struct tm tm{};
        time_t t = test::MTime(At("Interface/" + c.file));
        localtime_r(&t, &tm);
        EXPECT_EQ(tm.tm_year + 1900, 2021);
        EXPECT_EQ(tm.tm_sec, 8);
    }
    // zip on Unix: unix modes and the UT time field.
    fs::remove_all(At("Sarvo/Temp/src"));
    WriteFile(At("Sarvo/Temp/src/WTF/Account/계정/bindings-cache.wtf"), "zip");
    chmod(At("Sarvo/Temp/src/WTF/Account/계정/bindings-cache.wtf").c_str(), 0444);
    test::SetMTime(At("Sarvo/Temp/src/WTF/Account/계정/bindings-cache.wtf"), 1'500'000'001);
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(At("Sarvo/Temp/src").string()) + " && zip -qr ../__WTF.zip WTF", &out), 0) << out;
    fs::remove_all(At("Sarvo/Temp/src"));
    ASSERT_EQ(ApplyDownloads(game, kWtfBit), 0);
    EXPECT_EQ(Under("WTF"), (Files{{"Account/", ""}, {"Account/계정/", ""}, {"Account/계정/bindings-cache.wtf", "zip<ro>"}}));
    EXPECT_EQ(test::MTime(At("WTF/Account/계정/bindings-cache.wtf")), 1'500'000'001);
}

TEST_F(Restore, ReadOnlyAndTimesComeBackFromParloArchives) {
    test::TempDir src;
    ASSERT_TRUE(PrepareWorkFolders(src.slashed()));
    WriteFile(src.path() / "Fonts/ARIALN.TTF", "ro");
    WriteFile(src.path() / "Fonts/skurri.ttf", "rw");
    chmod((src.path() / "Fonts/ARIALN.TTF").c_str(), 0444);
    test::SetMTime(src.path() / "Fonts/skurri.ttf", 1'400'000'000);
    ASSERT_TRUE(BuildCategoryArchive(src.slashed(), kFonts).Is(BuildCode::Built));
    fs::copy_file(TempArchivePath(src.slashed(), kFonts), Archive(kFonts));
    ASSERT_EQ(ApplyDownloads(game, kFontsBit), 0);
    EXPECT_EQ(Under("Fonts"), (Files{{"ARIALN.TTF", "ro<ro>"}, {"skurri.ttf", "rw"}}));
    EXPECT_EQ(test::MTime(At("Fonts/skurri.ttf")), 1'400'000'000);
}

TEST_F(Restore, AFailingArchiveLeavesItsCategoryAsItWas) {
    // Fonts, Interface and WTF chosen; Interface's archive is bad, so WTF is never reached.
    WriteFile(At("Fonts/old.ttf"), "old font");
    WriteFile(At("Interface/AddOns/Mine/Mine.lua"), "mine");
    WriteFile(At("Sarvo/Recent/Interface/AddOns/Prev/Prev.lua"), "prev");
    WriteFile(At("WTF/Config.wtf"), "cfg");
    Pack(kFonts, {{"Fonts/new.ttf", "new font"}});
    Pack(kWtf, {{"WTF/Other.wtf", "other"}});
    std::string noise;
    for (unsigned i = 0, x = 1; i < 20000; ++i) noise += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
    Pack(kInterface, {{"Interface/AddOns/A/A.lua", noise}, {"Interface/AddOns/B/B.lua", "b"}});
    const std::string good = test::ReadFile(Archive(kInterface));

    std::string crcBroken = good;  // valid directory, damaged data of the first entry
    crcBroken[200] ^= 0x55;
    const std::string bad[] = {
        good.substr(0, good.size() / 2),                 // truncated download
        "<html><body>502 Bad Gateway</body></html>",     // an error page saved as the archive
        crcBroken,
    };
    const Files interfaceBefore = Under("Interface");
    const Files recentBefore = Under("Sarvo/Recent/Interface");
    for (const std::string& content : bad) {
        SCOPED_TRACE(content.size());
        WriteFile(Archive(kInterface), content);
        EXPECT_LT(ApplyDownloads(game, kFontsBit | kInterfaceBit | kWtfBit), 0);
        EXPECT_EQ(Under("Fonts"), (Files{{"new.ttf", "new font"}}));
        EXPECT_EQ(Under("Interface"), interfaceBefore);
        EXPECT_EQ(Under("Sarvo/Recent/Interface"), recentBefore);
        EXPECT_EQ(Under("WTF"), (Files{{"Config.wtf", "cfg"}}));
        EXPECT_FALSE(fs::exists(At("Sarvo/Recent/WTF")));
        // No staging or holding folder is left behind.
        for (auto& [name, _] : Under("Sarvo/Temp")) EXPECT_EQ(name.find(".restore"), std::string::npos) << name;
        for (auto& [name, _] : Under("Sarvo/Recent")) EXPECT_EQ(name.find(".previous"), std::string::npos) << name;
    }
}

TEST_F(Restore, HostileArchivesWriteNothingOutsideTheirFolder) {
    test::TempDir outside;
    WriteFile(At("Interface/AddOns/Mine/Mine.lua"), "mine");
    WriteFile(At("WTF/Config.wtf"), "cfg");
    const Files interfaceBefore = Under("Interface");
    struct Case { const BackupCategory* c; const char* mode; std::vector<std::string> entries; };
    const Case cases[] = {
        {&kInterface, "rawhex", {"496e746572666163652f2e2e2f6576696c2e6c7561=x"}},  // Interface/../evil.lua
        {&kInterface, "rawhex", {"2e2e2f2e2e2f6576696c2e6c7561=x"}},                  // ../../evil.lua
        {&kInterface, "rawhex", {"2f746d702f6576696c2e6c7561=x"}},                    // /tmp/evil.lua
        {&kInterface, "rawhex", {"433a2f6576696c2e6c7561=x"}},                        // C:/evil.lua
        {&kInterface, "rawhex", {"496e746572666163655c2e2e5c6576696c2e6c7561=x"}},    // Interface\..\evil.lua
        {&kInterface, "rawhex", {"496e746572666163652f41646446ff2e6c7561=x"}},        // not CP949
        {&kInterface, "rawhex", {"496e746572666163652f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f746d702f6576696c2e6c7561=x"}},  // Interface/ + "..\0/" x 40 + tmp/evil.lua
        {&kInterface, "rawhex", {"496e746572666163652f1b5b324a2e6c7561=x"}},  // ESC [ 2 J in a name
        {&kInterface, "rawhex", {"496e746572666163652f610d2e6c7561=x"}},      // CR
        {&kInterface, "rawhex", {"496e746572666163652f01612e6c7561=x"}},      // 0x01
        {&kInterface, "rawhex", {"496e746572666163652f617f2e6c7561=x"}},      // DEL
        {&kFonts, "utf8", {"Fonts/ok.ttf=f", "WTF/Config.wtf=overwritten"}},          // another category's folder
        {&kInterface, "utf8", {"Interface=file in place of the folder"}},
        {&kInterface, "utf8", {"Interface/A=file", "Interface/A/B.lua=needs A as a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries[0]);
        PyZip(*c.c, c.mode, c.entries);
        EXPECT_LT(ApplyDownloads(game, c.c->bit), 0);
        EXPECT_EQ(Under("Interface"), interfaceBefore);
        EXPECT_EQ(Under("WTF"), (Files{{"Config.wtf", "cfg"}}));
        EXPECT_FALSE(fs::exists(At("evil.lua")) || fs::exists("/tmp/evil.lua") || fs::exists(At("Fonts")));
        EXPECT_FALSE(fs::exists(At("tmp")) || fs::exists(At("Interface/tmp")));
    }
    EXPECT_FALSE(fs::exists(At("Sarvo/Recent/Interface")));

    // A link planted in the game's folder: the restore replaces the folder, never writes through it.
    fs::create_symlink(outside.path(), At("Interface/AddOns/Planted"));
    PyZip(kInterface, "utf8", {"Interface/AddOns/Planted/evil.lua=x", "Interface/AddOns/Mine/Mine.lua=new"});
    EXPECT_EQ(ApplyDownloads(game, kInterfaceBit), 0);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::is_symlink(At("Interface/AddOns/Planted")));
    EXPECT_EQ(test::ReadFile(At("Interface/AddOns/Planted/evil.lua")), "x");
    // A link in place of a parent of the category folder is refused.
    fs::create_directories(outside.path() / "WDB");
    fs::create_symlink(outside.path(), At("Cache"));
    PyZip(kWdb, "utf8", {"Cache/WDB/koKR/x.wdb=x"});
    EXPECT_LT(ApplyDownloads(game, kWdbBit), 0);
    EXPECT_EQ(Tree(outside.path()), (Files{{"WDB/", ""}}));
}

TEST_F(Restore, ExistingSpellingOfTheCategoryFolderIsKept) {
    WriteFile(At("wtf/Old.wtf"), "old");
    Pack(kWtf, {{"WTF/New.wtf", "new"}});
    ASSERT_EQ(ApplyDownloads(game, kWtfBit), 0);
    EXPECT_EQ(Under("wtf"), (Files{{"New.wtf", "new"}}));
    EXPECT_FALSE(fs::exists(At("WTF")));
    EXPECT_EQ(Under("Sarvo/Recent/WTF"), (Files{{"Old.wtf", "old"}}));
    EXPECT_EQ(Under("Sarvo/Original/WTF"), (Files{{"Old.wtf", "old"}}));
}

TEST_F(Restore, ParallelUnpackEqualsOneThread) {
    Files files;
    for (int i = 0; i < 400; ++i)
        files["Interface/AddOns/A" + std::to_string(i % 13) + "/F" + std::to_string(i) + ".lua"] =
            std::string(static_cast<size_t>(i) * 131 % 70000, static_cast<char>('a' + i % 26));
    files["Interface/AddOns/Big/Big.blp"] = std::string(6'000'000, 'z');
    Pack(kInterface, files);
    ASSERT_EQ(ApplyDownloads(game, kInterfaceBit, {1}), 0);
    const Files serial = Under("Interface");
    ASSERT_EQ(serial.size(), 401u + 15u);
    ASSERT_EQ(ApplyDownloads(game, kInterfaceBit, {8}), 0);
    EXPECT_EQ(Under("Interface"), serial);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), serial);
}

TEST_F(Restore, DamageInALargeEntryFailsAndRollsBackOnEveryThreadCount) {
    // A large entry goes through the two-thread pipeline; damage deep inside its data must still
    // fail the restore and leave the folder as it was, as with one thread.
    std::string noise;
    for (unsigned i = 0, x = 7; i < 6'000'000; ++i) noise += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
    Pack(kInterface, {{"Interface/AddOns/Big/Big.blp", noise}, {"Interface/AddOns/S/S.lua", "s"}});
    std::string damaged = test::ReadFile(Archive(kInterface));
    damaged[damaged.size() / 2] ^= 0x5A;
    WriteFile(At("Interface/AddOns/Mine/Mine.lua"), "mine");
    const Files before = Under("Interface");
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        WriteFile(Archive(kInterface), damaged);
        EXPECT_LT(ApplyDownloads(game, kInterfaceBit, {threads}), 0);
        EXPECT_EQ(Under("Interface"), before);
        for (auto& [name, _] : Under("Sarvo/Temp")) EXPECT_EQ(name.find(".restore"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace parlo
