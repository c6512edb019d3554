#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "backup/Recovery.h"
#include "platform/FreeSpace.h"
#include "support/RandomBytes.h"
#include "unit/backup/RestoreFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

using test::Files;
using test::Quote;
using test::Script;
using test::Shell;
using test::Tree;
using test::WriteFile;

using Restore = test::RestoreFixture;
using test::Is;

TEST_F(Restore, FirstAndSecondRestoreRotateAndSnapshotOnce) {
    WriteFile(At("Interface/AddOns/Old/Old.lua"), "old");
    WriteFile(At("Interface/AddOns/Keep/Keep.lua"), "v1");
    WriteFile(At("WTF/Config.wtf"), "wtf");
    Pack(kInterface, {{"Interface/AddOns/Keep/Keep.lua", "v2"}, {"Interface/AddOns/New/New.lua", "new"}});

    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    const Files before{{"AddOns/", ""},
                       {"AddOns/Old/", ""},
                       {"AddOns/Old/Old.lua", "old"},
                       {"AddOns/Keep/", ""},
                       {"AddOns/Keep/Keep.lua", "v1"}};
    const Files restored{{"AddOns/", ""},
                         {"AddOns/Keep/", ""},
                         {"AddOns/Keep/Keep.lua", "v2"},
                         {"AddOns/New/", ""},
                         {"AddOns/New/New.lua", "new"}};
    EXPECT_EQ(Under("Interface"), restored);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), before);  // the file the archive lacks ends up only here
    EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
    EXPECT_EQ(Under("Sarvo/Original/WTF"), (Files{{"Config.wtf", "wtf"}}));  // all four snapshots
    EXPECT_FALSE(fs::exists(At("Sarvo/Recent/WTF")));
    EXPECT_TRUE(fs::exists(Archive(kInterface)));  // the download stays
    EXPECT_EQ(Under("Sarvo/Temp"), (Files{{"__Interface.zip", test::ReadFile(Archive(kInterface))}}));

    Pack(kInterface, {{"Interface/Third.lua", "3"}});
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), (Files{{"Third.lua", "3"}}));
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), restored);
    EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
    EXPECT_EQ(Under("Sarvo/Recent"), (Files{{"Interface/", ""},
                                            {"Interface/AddOns/", ""},
                                            {"Interface/AddOns/Keep/", ""},
                                            {"Interface/AddOns/Keep/Keep.lua", "v2"},
                                            {"Interface/AddOns/New/", ""},
                                            {"Interface/AddOns/New/New.lua", "new"}}));
}

TEST_F(Restore, CacheGoesBackBelowCacheWdbKoKR) {
    WriteFile(At("Cache/WDB/koKR/old.wdb"), "old");
    WriteFile(At("Cache/WDB/enUS/other.wdb"), "other");
    Pack(kWdb, {{"Cache/WDB/koKR/itemcache.wdb", "items"}});
    ASSERT_TRUE(Is(ApplyDownloads(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache"), (Files{{"WDB/", ""},
                                     {"WDB/enUS/", ""},
                                     {"WDB/enUS/other.wdb", "other"},
                                     {"WDB/koKR/", ""},
                                     {"WDB/koKR/itemcache.wdb", "items"}}));
    EXPECT_EQ(Under("Sarvo/Recent/WDB"), (Files{{"old.wdb", "old"}}));

    // Into a game folder that has no cache yet.
    fs::remove_all(At("Cache"));
    ASSERT_TRUE(Is(ApplyDownloads(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"itemcache.wdb", "items"}}));
}

TEST_F(Restore, ArchivesOfOtherWritersRestore) {
    struct Case {
        const char* mode;
        std::string entry;
        std::string file;
    };
    const Case cases[] = {
        {"utf8", "Interface/AddOns/한글/설정.lua=u", "AddOns/한글/설정.lua"},
        {"utf8", "Interface/AddOns/ภาษา.lua=t", "AddOns/ภาษา.lua"},
        {"cp949", "Interface/AddOns/한글/설정.lua=c", "AddOns/한글/설정.lua"},
        {"cp949", "interface/AddOns/Lower.lua=l", "AddOns/Lower.lua"},  // folder name in another case
        {"utf8", "Interface/AddOns/a:b.lua=colon", "AddOns/a:b.lua"},   // ":" is only refused as a drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PyZip(kInterface, c.mode, {c.entry});
        ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
        std::string content = c.entry.substr(c.entry.find('=') + 1);
        EXPECT_EQ(test::ReadFile(At("Interface/" + c.file)), content);
        struct tm tm {};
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
    ASSERT_TRUE(Is(ApplyDownloads(game, kWtfBit), RestoreCode::Done));
    EXPECT_EQ(Under("WTF"),
              (Files{{"Account/", ""}, {"Account/계정/", ""}, {"Account/계정/bindings-cache.wtf", "zip<ro>"}}));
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
    ASSERT_TRUE(Is(ApplyDownloads(game, kFontsBit), RestoreCode::Done));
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
    struct Case {
        std::string content;
        RestoreCode code;
        const char* fonts;
    };
    // An archive whose directory cannot be read is refused before anything changes; damage found
    // while unpacking leaves the categories before it restored.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), RestoreCode::ArchiveRefused, "old font"},              // truncated download
        {"<html><body>502 Bad Gateway</body></html>", RestoreCode::ArchiveRefused, "old font"},  // an error page
        {crcBroken, RestoreCode::UnpackFailed, "new font"},
    };
    const Files interfaceBefore = Under("Interface");
    const Files recentBefore = Under("Sarvo/Recent/Interface");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.size());
        WriteFile(Archive(kInterface), c.content);
        EXPECT_TRUE(Is(ApplyDownloads(game, kFontsBit | kInterfaceBit | kWtfBit), c.code));
        EXPECT_EQ(test::ReadFile(At(c.fonts[0] == 'o' ? "Fonts/old.ttf" : "Fonts/new.ttf")), c.fonts);
        EXPECT_EQ(Under("Interface"), interfaceBefore);
        EXPECT_EQ(Under("Sarvo/Recent/Interface"), recentBefore);
        EXPECT_EQ(Under("WTF"), (Files{{"Config.wtf", "cfg"}}));
        EXPECT_FALSE(fs::exists(At("Sarvo/Recent/WTF")));
        EXPECT_EQ(Debris(), std::vector<std::string>{});
        if (c.code == RestoreCode::ArchiveRefused) {
            EXPECT_TRUE(fs::is_empty(At("Sarvo/Original")));
        }
    }
}

TEST_F(Restore, HostileArchivesWriteNothingOutsideTheirFolder) {
    test::TempDir outside;
    WriteFile(At("Interface/AddOns/Mine/Mine.lua"), "mine");
    WriteFile(At("WTF/Config.wtf"), "cfg");
    const Files interfaceBefore = Under("Interface");
    struct Case {
        const BackupCategory* c;
        const char* mode;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {&kInterface, "rawhex", {"496e746572666163652f2e2e2f6576696c2e6c7561=x"}},  // Interface/../evil.lua
        {&kInterface, "rawhex", {"2e2e2f2e2e2f6576696c2e6c7561=x"}},                // ../../evil.lua
        {&kInterface, "rawhex", {"2f746d702f6576696c2e6c7561=x"}},                  // /tmp/evil.lua
        {&kInterface, "rawhex", {"433a2f6576696c2e6c7561=x"}},                      // C:/evil.lua
        {&kInterface, "rawhex", {"496e746572666163655c2e2e5c6576696c2e6c7561=x"}},  // Interface\..\evil.lua
        {&kInterface, "rawhex", {"496e746572666163652f41646446ff2e6c7561=x"}},      // not CP949
        {&kInterface,
         "rawhex",
         {"496e746572666163652f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f"
          "2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e"
          "002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f2e2e002f"
          "2e2e002f2e2e002f746d702f6576696c2e6c7561=x"}},  // Interface/ + "..\0/" x 40 + tmp/evil.lua
        {&kInterface, "rawhex", {"496e746572666163652f1b5b324a2e6c7561=x"}},  // ESC [ 2 J in a name
        {&kInterface, "rawhex", {"496e746572666163652f610d2e6c7561=x"}},      // CR
        {&kInterface, "rawhex", {"496e746572666163652f01612e6c7561=x"}},      // 0x01
        {&kInterface, "rawhex", {"496e746572666163652f617f2e6c7561=x"}},      // DEL
        {&kFonts, "utf8", {"Fonts/ok.ttf=f", "WTF/Config.wtf=overwritten"}},  // another category's folder
        {&kInterface, "utf8", {"Interface=file in place of the folder"}},
        {&kInterface, "utf8", {"Interface/A=file", "Interface/A/B.lua=needs A as a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries[0]);
        PyZip(*c.c, c.mode, c.entries);
        EXPECT_TRUE(Is(ApplyDownloads(game, c.c->bit), RestoreCode::ArchiveRefused));
        EXPECT_EQ(Under("Interface"), interfaceBefore);
        EXPECT_EQ(Under("WTF"), (Files{{"Config.wtf", "cfg"}}));
        EXPECT_FALSE(fs::exists(At("evil.lua")) || fs::exists("/tmp/evil.lua") || fs::exists(At("Fonts")));
        EXPECT_FALSE(fs::exists(At("tmp")) || fs::exists(At("Interface/tmp")));
    }
    EXPECT_FALSE(fs::exists(At("Sarvo/Recent/Interface")));

    // A link planted in the game's folder: the restore replaces the folder, never writes through it.
    fs::create_symlink(outside.path(), At("Interface/AddOns/Planted"));
    PyZip(kInterface, "utf8", {"Interface/AddOns/Planted/evil.lua=x", "Interface/AddOns/Mine/Mine.lua=new"});
    EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::is_symlink(At("Interface/AddOns/Planted")));
    EXPECT_EQ(test::ReadFile(At("Interface/AddOns/Planted/evil.lua")), "x");
    // A link the player made above the category folder (a Cache on another disk) is followed, as
    // the backup follows it: the files land in its target, and nowhere else.
    fs::create_directories(outside.path() / "WDB");
    fs::create_symlink(outside.path(), At("Cache"));
    PyZip(kWdb, "utf8", {"Cache/WDB/koKR/x.wdb=x"});
    EXPECT_TRUE(Is(ApplyDownloads(game, kWdbBit), RestoreCode::Done));
    EXPECT_TRUE(fs::is_symlink(At("Cache")));
    EXPECT_EQ(Tree(outside.path()), (Files{{"WDB/", ""}, {"WDB/koKR/", ""}, {"WDB/koKR/x.wdb", "x"}}));
}

TEST_F(Restore, ExistingSpellingOfTheCategoryFolderIsKept) {
    WriteFile(At("wtf/Old.wtf"), "old");
    Pack(kWtf, {{"WTF/New.wtf", "new"}});
    ASSERT_TRUE(Is(ApplyDownloads(game, kWtfBit), RestoreCode::Done));
    EXPECT_EQ(Under("wtf"), (Files{{"New.wtf", "new"}}));
    EXPECT_FALSE(fs::exists(At("WTF")));
    EXPECT_EQ(Under("Sarvo/Recent/WTF"), (Files{{"Old.wtf", "old"}}));
    EXPECT_EQ(Under("Sarvo/Original/WTF"), (Files{{"Old.wtf", "old"}}));
}

TEST_F(Restore, ACancelledApplyLeavesTheGameFolderAsItWas) {
    // A first restore: snapshots to take, a cache whose folders would be made, a rotation folder
    // that would go, and a large entry that unpacks block by block.
    Put("Fonts", {{"old.ttf", "old font"}});
    Put("Interface", {{"AddOns/Mine/Mine.lua", "mine"}});
    Put("WTF", {{"Config.wtf", "cfg"}});
    Put("Sarvo/Recent/Fonts", {{"prev.ttf", "prev font"}});
    std::string big;
    for (unsigned i = 0; big.size() < (64u << 20); ++i) big += "texel " + std::to_string(i * 7919u % 100003u) + "\n";
    Pack(kFonts, {{"Fonts/new.ttf", "new font"}});
    Pack(kInterface, {{"Interface/AddOns/Big/Big.blp", big}, {"Interface/AddOns/New/New.lua", "new"}});
    Pack(kWdb, {{"Cache/WDB/koKR/items.wdb", "items"}});
    const CategoryFlags chosen = kFontsBit | kInterfaceBit | kWdbBit;
    // The lock and the owner record stay from any run: one that changes nothing makes them.
    ASSERT_TRUE(Is(UndoLastRestore(game, kWtfBit), RestoreCode::NothingToUndo));
    const Files before = Tree(root);
    const fs::path staged = At(".parlo-new-Interface/Interface/AddOns/Big/Big.blp");

    struct Case {
        const char* when;
        unsigned threads;
        const char* step;  // the flag goes up at this step; none: before the run or inside the large entry
        bool inTheEntry;
    };
    const Case cases[] = {
        {"before the run", 0, nullptr, false},
        {"before the first entry", 0, "begun", false},
        {"between two categories", 0, "unpacked", false},
        {"inside a large entry, one thread", 1, nullptr, true},
        {"inside a large entry, the pipeline", 8, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        std::atomic<bool> stop{c.step == nullptr && !c.inTheEntry};
        RestoreOptions options(c.threads, [&](std::string_view step) {
            if (c.step && step == c.step) stop = true;
            return true;
        });
        options.stop = &stop;
        std::atomic<bool> over{false};
        std::atomic<uintmax_t> seen{0};  // the most of the large entry that was ever on disk
        std::thread raiser([&] {
            if (!c.inTheEntry) return;
            for (int i = 0; i < 400'000 && !over; ++i) {
                std::error_code ec;
                const uintmax_t size = fs::file_size(staged, ec);
                if (!ec && size > seen) seen = size;
                if (seen > (1u << 20)) stop = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        const RestoreResult r = ApplyDownloads(game, chosen, options);
        over = true;
        raiser.join();
        EXPECT_TRUE(Is(r, RestoreCode::Cancelled));
        EXPECT_TRUE(Tree(root) == before);
        EXPECT_EQ(Debris(), std::vector<std::string>{});
        if (c.inTheEntry) {
            EXPECT_LT(seen, big.size()) << "the entry was unpacked to its end";
        }
    }
    // Once the folders change places the flag is not looked at: the run finishes.
    std::atomic<bool> stop{false};
    RestoreOptions late(0, [&](std::string_view step) {
        if (step == "step") stop = true;
        return true;
    });
    late.stop = &stop;
    ASSERT_TRUE(Is(ApplyDownloads(game, chosen, late), RestoreCode::Done));
    EXPECT_TRUE(stop);
    EXPECT_EQ(Under("Interface"), (Files{{"AddOns/", ""},
                                         {"AddOns/Big/", ""},
                                         {"AddOns/Big/Big.blp", big},
                                         {"AddOns/New/", ""},
                                         {"AddOns/New/New.lua", "new"}}));
    EXPECT_EQ(Under("Sarvo/Original/Interface"),
              (Files{{"AddOns/", ""}, {"AddOns/Mine/", ""}, {"AddOns/Mine/Mine.lua", "mine"}}));
    EXPECT_EQ(Under("Sarvo/Recent/Fonts"), (Files{{"old.ttf", "old font"}}));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"items.wdb", "items"}}));
}

TEST_F(Restore, ParallelUnpackEqualsOneThread) {
    Files files;
    for (int i = 0; i < 400; ++i)
        files["Interface/AddOns/A" + std::to_string(i % 13) + "/F" + std::to_string(i) + ".lua"] =
            std::string(static_cast<size_t>(i) * 131 % 70000, static_cast<char>('a' + i % 26));
    files["Interface/AddOns/Big/Big.blp"] = std::string(6'000'000, 'z');
    Pack(kInterface, files);
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, {1}), RestoreCode::Done));
    const Files serial = Under("Interface");
    ASSERT_EQ(serial.size(), 401u + 15u);
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, {8}), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), serial);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), serial);
}

TEST_F(Restore, EntriesRoundTripWholeAndStreamedAroundTheBlockSize) {
    // Up to one block (1 MiB) an entry is inflated whole; past it block by block, and from 4 MiB
    // on through the pipeline. Parlo's chained chunks and one long stream from Python's zipfile.
    std::string noise;
    for (unsigned i = 0, x = 3; i < (5u << 20) + 7; ++i)
        noise += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
    Files files;
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{(1u << 20) - 1}, size_t{1u << 20}, size_t{(1u << 20) + 1}, noise.size()})
        files["Interface/S" + std::to_string(size) + ".blp"] = noise.substr(0, size);
    Files inFolder;
    for (auto& [name, content] : files) inFolder[name.substr(std::string("Interface/").size())] = content;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Pack(kInterface, files);
        ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, {threads}), RestoreCode::Done));
        EXPECT_EQ(Under("Interface"), inFolder);
        // Python's zipfile writes each entry as one deflate stream, whatever its size.
        const fs::path data = dir.path() / "noise";
        WriteFile(data, noise);
        std::string sizes, out;
        for (auto& [name, content] : files) sizes += " " + std::to_string(content.size());
        ASSERT_EQ(Shell("python3 -c 'import sys, zipfile\n"
                        "d = open(sys.argv[1], \"rb\").read()\n"
                        "with zipfile.ZipFile(sys.argv[2], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                        "    for n in sys.argv[3:]: z.writestr(\"Interface/S\" + n + \".blp\", d[:int(n)])' " +
                            Quote(data.string()) + " " + Quote(Archive(kInterface)) + sizes,
                        &out),
                  0)
            << out;
        ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, {threads}), RestoreCode::Done));
        EXPECT_EQ(Under("Interface"), inFolder);
    }
}

TEST_F(Restore, DamageInALargeEntryFailsAndRollsBackOnEveryThreadCount) {
    // A large entry goes through the two-thread pipeline; damage deep inside its data must still
    // fail the restore and leave the folder as it was, as with one thread.
    std::string noise;
    for (unsigned i = 0, x = 7; i < 6'000'000; ++i)
        noise += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
    Pack(kInterface, {{"Interface/AddOns/Big/Big.blp", noise}, {"Interface/AddOns/S/S.lua", "s"}});
    std::string damaged = test::ReadFile(Archive(kInterface));
    damaged[damaged.size() / 2] ^= 0x5A;
    WriteFile(At("Interface/AddOns/Mine/Mine.lua"), "mine");
    const Files before = Under("Interface");
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        WriteFile(Archive(kInterface), damaged);
        EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, {threads}), RestoreCode::UnpackFailed));
        EXPECT_EQ(Under("Interface"), before);
        EXPECT_EQ(Debris(), std::vector<std::string>{});
    }
}

// Runs `work` as an unprivileged user (a child process as nobody when the tests run as root, so
// that an unreadable file is unreadable); its result code. Every entry of `tree` but those with
// no permission at all is opened to that user first.
RestoreCode Unprivileged(const std::vector<fs::path>& trees, const std::function<RestoreResult()>& work) {
    if (geteuid() != 0) return work().code;
    std::error_code ec;
    // The work folders must be that user's own (Parlo enters no other account's); they are
    // given back afterwards.
    auto own = [&](uid_t uid) {
        for (const fs::path& tree : trees) {
            lchown(tree.c_str(), uid, uid);
            for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                lchown(it->path().c_str(), uid, uid);
        }
    };
    for (const fs::path& tree : trees) {
        for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink() && it->status().permissions() != fs::perms::none)
                fs::permissions(it->path(), fs::perms::others_all | fs::perms::group_all, fs::perm_options::add, ec);
        fs::permissions(tree, fs::perms::all, ec);
    }
    own(65534);
    struct GiveBack {
        std::function<void()> f;
        ~GiveBack() { f(); }
    } giveBack{[&] { own(0); }};
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(-static_cast<int>(work().code));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<RestoreCode>(-WEXITSTATUS(status));
}

TEST_F(Restore, AFailedUnpackAfterARestoredCategoryTakesBackTheFoldersMadeForIt) {
    // No cache yet: Cache/WDB are made for the unpack of a damaged archive, while the snapshot
    // copy of Fonts runs beside the unpacks.
    WriteFile(At("Fonts/old.ttf"), "old font");
    Pack(kFonts, {{"Fonts/new.ttf", "new font"}});
    std::string noise;
    for (unsigned i = 0, x = 7; i < 20000; ++i) noise += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
    Pack(kWdb, {{"Cache/WDB/koKR/items.wdb", noise}});
    std::string damaged = test::ReadFile(Archive(kWdb));
    damaged[200] ^= 0x55;
    WriteFile(Archive(kWdb), damaged);
    EXPECT_TRUE(Is(ApplyDownloads(game, kFontsBit | kWdbBit), RestoreCode::UnpackFailed));
    EXPECT_EQ(Under("Fonts"), (Files{{"new.ttf", "new font"}}));
    EXPECT_EQ(Under("Sarvo/Original/Fonts"), (Files{{"old.ttf", "old font"}}));
    EXPECT_FALSE(fs::exists(At("Cache")));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Restore, ASnapshotThatCannotBeCopiedStopsTheRestoreBeforeAnyFolderMoves) {
    Put("Fonts", {{"font.ttf", "f"}});
    Put("Interface", {{"AddOns/A/a.lua", "a"}, {"AddOns/Locked/locked.lua", "secret"}});
    Pack(kInterface, {{"Interface/New.lua", "new"}});
    const Files before = Under("Interface");
    chmod(At("Interface/AddOns/Locked/locked.lua").c_str(), 0);
    EXPECT_EQ(Unprivileged({dir.path()}, [&] { return ApplyDownloads(game, kInterfaceBit); }),
              RestoreCode::SnapshotFailed);
    chmod(At("Interface/AddOns/Locked/locked.lua").c_str(), 0644);
    EXPECT_EQ(Under("Interface"), before);
    EXPECT_FALSE(fs::exists(At("Sarvo/Recent/Interface")));
    EXPECT_FALSE(fs::exists(At("Sarvo/Original/Interface")));              // whole or absent
    EXPECT_EQ(Under("Sarvo/Original/Fonts"), (Files{{"font.ttf", "f"}}));  // taken before it, and whole
    EXPECT_EQ(Debris(), std::vector<std::string>{});

    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
    EXPECT_EQ(Under("Interface"), (Files{{"New.lua", "new"}}));
}

class ManyEntries : public test::RestoreFixture {
protected:
    ManyEntries() : RestoreFixture(MemoryBase(), "game") {}
    void Write(int entries, const char* mode) {
        std::string out;
        ASSERT_EQ(Shell("python3 " + Script("manyentries.py") + " " + Quote(Archive(kInterface)) + " " +
                            std::to_string(entries) + " " + mode,
                        &out),
                  0)
            << out;
    }
};

TEST_F(ManyEntries, TheCentralDirectoryHoldsNotTheSixteenBitCount) {
    // 70,000 entries without a zip64 end record: the count field says 4,464.
    fs::create_directories(At("Sarvo/Original/Interface"));  // a snapshot exists: none of 70,000 files is taken
    Write(70'000, "wrapped");
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(std::distance(fs::directory_iterator(At("Interface/AddOns/Many")), fs::directory_iterator()), 70'000);
    EXPECT_EQ(test::ReadFile(At("Interface/AddOns/Many/f69999.lua")), "69999");

    struct Case {
        const char* mode;
        RestoreCode code;
        long files;
    };
    const Case cases[] = {
        {"fewer", RestoreCode::ArchiveRefused, 70'000},  // a count that disagrees with the directory otherwise
        {"cut", RestoreCode::ArchiveRefused, 70'000},    // a directory that ends inside a record
        {"zip64", RestoreCode::Done, 10},                // the count of a zip64 end record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Write(10, c.mode);
        EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), c.code));
        EXPECT_EQ(std::distance(fs::directory_iterator(At("Interface/AddOns/Many")), fs::directory_iterator()),
                  c.files);
    }
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

// A game folder on a file system of 20 MB (a tmpfs, which needs root to mount).
class SmallDisk : public test::RestoreFixture {
protected:
    void SetUp() override {
        disk = dir.path() / "disk";
        fs::create_directories(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=20m") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        mounted = true;
        root = disk / "game";
        fs::create_directories(root);
        game = root.string() + "/";
        ASSERT_TRUE(PrepareWorkFolders(game));
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
    void Zeros(int mb, long declared = -1) {
        std::string cmd =
            "python3 " + Script("bigzeros.py") + " " + Quote(Archive(kInterface)) + " " + std::to_string(mb);
        if (declared >= 0) cmd += " " + std::to_string(declared);
        std::string out;
        ASSERT_EQ(Shell(cmd, &out), 0) << out;
    }
    uint64_t Free() const { return FreeBytes(game).value_or(0); }

    fs::path disk;
    bool mounted = false;
};

TEST_F(SmallDisk, WhatDoesNotFitIsRefusedBeforeAnythingChanges) {
    Put("Interface", {{"AddOns/Mine/Mine.lua", "mine"}, {"AddOns/Mine/big.blp", test::RandomBytes(6'000'000, 3)}});
    const Files before = Under("Interface");
    struct Case {
        const char* what;
        int mb;
        long declared;
        RestoreCode code;
    };
    const Case cases[] = {
        {"300 MB of zeros (300 KB to download), declared honestly", 300, -1, RestoreCode::NoSpace},
        {"9 MB that fit alone, but not with the 6 MB snapshot", 9, -1, RestoreCode::NoSpace},
        // Declared as 1 KiB: the space check passes (the snapshot is taken), the unpack refuses
        // the entry's first block, which is larger than it declares.
        {"300 MB of zeros declared as 1 KiB", 300, 1024, RestoreCode::UnpackFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zeros(c.mb, c.declared);
        const uint64_t free = Free();
        RestoreResult r = ApplyDownloads(game, kInterfaceBit);
        EXPECT_TRUE(Is(r, c.code));
        if (c.code == RestoreCode::UnpackFailed) {
            EXPECT_NE(r.cause.find("zeros.blp: more data than its declared size"), std::string::npos) << r.cause;
            EXPECT_EQ(Under("Sarvo/Original/Interface"), before);
        } else {
            EXPECT_NE(r.cause.find("MiB needed"), std::string::npos) << r.cause;
            EXPECT_FALSE(fs::exists(At("Sarvo/Original/Interface")));
            EXPECT_LT(free - Free(), 64u << 10);  // nothing written but the lock file
        }
        EXPECT_EQ(Under("Interface"), before);
        EXPECT_FALSE(fs::exists(At("Sarvo/Recent/Interface")));
        EXPECT_EQ(Debris(), std::vector<std::string>{});
    }
    // What fits is restored.
    Zeros(4);
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(fs::file_size(At("Interface/AddOns/Big/zeros.blp")), 4u << 20);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), before);
}

// Sarvo a link to another file system (a tmpfs): moves between it and the game folder copy.
class SarvoElsewhere : public test::RestoreFixture {
protected:
    void SetUp() override {
        const fs::path memory = MemoryBase();
        if (memory.empty()) GTEST_SKIP() << "no /dev/shm";
        std::string tmpl = (memory / "parlo-sarvo-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        elsewhere = std::make_unique<OwnedDir>(tmpl);
        fs::remove_all(At("Sarvo"));
        fs::create_directories(elsewhere->path / "Sarvo");
        fs::create_symlink(elsewhere->path / "Sarvo", At("Sarvo"));
        ASSERT_TRUE(PrepareWorkFolders(game));
        if (FileSystemOf(game) == FileSystemOf(At("Sarvo/Recent").string()))
            GTEST_SKIP() << "/tmp is /dev/shm's file system";
        // 141 files, as in the report of a rollback that left 107 of them.
        for (int i = 0; i < 141; ++i)
            before["AddOns/A" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".lua"] = std::to_string(i);
        Put("Interface", before);
        Put("Sarvo/Recent/Interface", {{"Prev.lua", "prev"}});
        Put("Sarvo/Original/Interface", {{"Orig.lua", "orig"}});  // the snapshot exists: only the move copies
        Pack(kInterface, {{"Interface/New.lua", "new"}});
        interfaceBefore = Under("Interface");
    }
    static bool SetImmutable(const fs::path& path, bool on) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

    std::unique_ptr<OwnedDir> elsewhere;
    Files before, interfaceBefore;
};

TEST_F(SarvoElsewhere, ACopyThatFailsHalfwayPutsBothFoldersBackExactly) {
    chmod(At("Interface/AddOns/A7/f106.lua").c_str(), 0);  // the 107th file cannot be read
    EXPECT_EQ(Unprivileged({dir.path(), elsewhere->path}, [&] { return ApplyDownloads(game, kInterfaceBit, {1}); }),
              RestoreCode::CopyFailed);
    chmod(At("Interface/AddOns/A7/f106.lua").c_str(), 0644);
    EXPECT_EQ(Under("Interface"), interfaceBefore);
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), (Files{{"Prev.lua", "prev"}}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});

    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), (Files{{"New.lua", "new"}}));
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), interfaceBefore);
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(SarvoElsewhere, ASourceThatCannotBeDeletedCostsNoFile) {
    // The source of a move across file systems is deleted only after the commit; a file that
    // cannot be deleted (immutable) leaves the old folder's remains for a later recovery, never a
    // half-moved folder.
    const fs::path locked = At("Interface/AddOns/A3/f30.lua");
    if (!SetImmutable(locked, true)) GTEST_SKIP() << "setting the immutable flag needs root on ext4";
    RestoreResult r = ApplyDownloads(game, kInterfaceBit);
    SetImmutable(At(".parlo-old-Interface/AddOns/A3/f30.lua"), false);
    ASSERT_TRUE(Is(r, RestoreCode::Done));
    EXPECT_NE(r.cause.find("cannot remove"), std::string::npos) << r.cause;
    EXPECT_EQ(Under("Interface"), (Files{{"New.lua", "new"}}));
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), interfaceBefore);
    // The committed journal keeps naming what is left, so that the next start may remove it.
    EXPECT_EQ(Debris(), (std::vector<std::string>{".parlo-old-Interface", "Sarvo/restore.journal", "Sarvo/Work",
                                                  "Sarvo/Work/.parlo-folder"}));
    ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Restore, LinksThePlayerMadeAreFollowedAsTheBackupFollowsThem) {
    // The cache and the fonts on another disk, linked into the game folder; below the cache a
    // link to a folder the restore must never write into.
    test::TempDir other, victim;
    WriteFile(other.path() / "cache/WDB/koKR/old.wdb", "old");
    fs::create_symlink(victim.path(), other.path() / "cache/WDB/koKR/planted");
    fs::create_symlink(other.path() / "cache", At("Cache"));
    WriteFile(other.path() / "fonts/old.ttf", "old font");
    fs::create_symlink(other.path() / "fonts", At("Fonts"));
    Pack(kWdb, {{"Cache/WDB/koKR/new.wdb", "new"}, {"Cache/WDB/koKR/planted/evil.wdb", "evil"}});
    Pack(kFonts, {{"Fonts/new.ttf", "new font"}});

    ASSERT_TRUE(Is(ApplyDownloads(game, kWdbBit | kFontsBit), RestoreCode::Done));
    EXPECT_TRUE(fs::is_symlink(At("Cache")) && fs::is_symlink(At("Fonts")));  // the player's links stay
    EXPECT_EQ(Tree(other.path()), (Files{{"cache/", ""},
                                         {"cache/WDB/", ""},
                                         {"cache/WDB/koKR/", ""},
                                         {"cache/WDB/koKR/new.wdb", "new"},
                                         {"cache/WDB/koKR/planted/", ""},
                                         {"cache/WDB/koKR/planted/evil.wdb", "evil"},  // a real folder now
                                         {"fonts/", ""},
                                         {"fonts/new.ttf", "new font"}}));
    EXPECT_TRUE(fs::is_empty(victim.path()));
    for (const char* kept : {"Sarvo/Recent/WDB", "Sarvo/Original/WDB"}) {  // the old folder, its link a link
        SCOPED_TRACE(kept);
        EXPECT_EQ(test::ReadFile(At(kept) / "old.wdb"), "old");
        EXPECT_EQ(fs::read_symlink(At(kept) / "planted"), victim.path());
        EXPECT_EQ(std::distance(fs::directory_iterator(At(kept)), fs::directory_iterator()), 2);
    }
    EXPECT_EQ(Under("Sarvo/Recent/Fonts"), (Files{{"old.ttf", "old font"}}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});

    // A link that leads nowhere is in the way: nothing is written.
    fs::remove(At("Cache"));
    fs::create_symlink(other.path() / "gone", At("Cache"));
    EXPECT_TRUE(Is(ApplyDownloads(game, kWdbBit), RestoreCode::FolderInTheWay));
    EXPECT_FALSE(fs::exists(other.path() / "gone"));
}

}  // namespace
}  // namespace parlo
