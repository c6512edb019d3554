/*
 * Builds category archives from game folders made on disk and examines them with unzip, 7z and a
 * Python script as well as with ExtractArchive. The ArchiveBuild fixture gives each test its own
 * game folder with the work folders prepared; a test writes files, calls BuildCategoryArchive or
 * BuildUploadArchives and reads the archives at TempArchivePath. BuildUploadArchives also changes
 * the selection passed to it, which the tests read back. The last tests cover deleting the
 * temporary archives and adding up their sizes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "backup/ArchiveBuilder.h"
#include "backup/Restore.h"
#include "backup/WorkLayout.h"
#include "platform/CodePage.h"
#include "support/RandomBytes.h"
#include "unit/backup/BackupTestUtil.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::Script;
using test::Shell;
using test::WriteFile;

// googletest creates a new object for each test, so no files carry over from one test to the next.
// `game` is the slashed text form of `dir` that the backup functions take, while At() gives paths
// for the test's own file work.
class ArchiveBuild : public ::testing::Test {
protected:
    void SetUp() override {
        game = dir.slashed();
        // Must come before a build: without Sarvo/Temp an archive cannot be created, as the
        // failure test shows. A failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(PrepareWorkFolders(game));
    }
    fs::path At(const std::string& rel) const { return dir.path() / rel; }
    std::string Archive(const BackupCategory& c) const { return TempArchivePath(game, c); }
    // zipinfo.py's listing of an archive (and that unzip -t accepts it).
    std::string Listing(const std::string& archive) {
        // Used for both commands. Shell replaces its content, so what is returned is the script's
        // listing alone and not unzip's output.
        std::string out;
        EXPECT_EQ(Shell("unzip -t " + Quote(archive), &out), 0) << out;
        EXPECT_EQ(Shell("python3 " + Script("zipinfo.py") + " " + Quote(archive), &out), 0) << out;
        return out;
    }

    test::TempDir dir;
    std::string game;
};

// Repeatable filler that deflate can shrink: about six of seven characters are one of a to d, the
// rest are arbitrary bytes. The standard fixes the sequence of mt19937, so a seed gives the same
// content in each run. For content that does not shrink the tests use test::RandomBytes.
std::string Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() % 7 == 0 ? gen() : 'a' + gen() % 4);
    return s;
}

TEST_F(ArchiveBuild, EntriesNamesTimesAttributesAsAWindowsClientWritesThem) {
    test::TempDir outside;  // an add-on author's working copy linked into AddOns
    WriteFile(outside.path() / "Dev.lua", "dev");
    WriteFile(outside.path() / "sub/Deep.xml", "<x/>");
    WriteFile(At("Interface/AddOns/Foo/Foo.lua"), "print(1)");
    WriteFile(At("Interface/AddOns/한글애드온/설정.lua"), "korean");
    WriteFile(At("Interface/AddOns/Thai/ภาษา.txt"), "thai");  // not in CP949: stored as UTF-8
    WriteFile(At("Interface/AddOns/Foo/Locked.toc"), "ro");
    WriteFile(At("Interface/AddOns/Big/Big.blp"), Random(3'500'000, 1));  // several chunks
    // Folders get no entries of their own, so this one must leave no trace in the names below.
    fs::create_directories(At("Interface/AddOns/Empty/Deeper"));
    // A link to a folder is followed and its files are stored under the link's name, as
    // Linked/Dev.lua. Neither the loop nor the dangling link below may add an entry or fail the
    // build.
    fs::create_symlink(outside.path(), At("Interface/AddOns/Linked"));
    fs::create_symlink("..", At("Interface/AddOns/Foo/Loop"));  // a loop back up
    fs::create_symlink("/nonexistent", At("Interface/AddOns/Dangling"));
    ASSERT_EQ(mkfifo(At("Interface/AddOns/Foo/pipe").c_str(), 0600), 0);  // skipped, not read
    chmod(At("Interface/AddOns/Foo/Locked.toc").c_str(), 0444);
    test::SetMTime(At("Interface/AddOns/Foo/Foo.lua"), 1'600'000'001);  // odd second: DOS keeps 2 s

    ASSERT_TRUE(BuildCategoryArchive(game, kInterface).Is(BuildCode::Built));

    // The expected time is made from local time, with the seconds rounded down to an even number:
    // 41 / 2 * 2 gives 40.
    struct tm tm;
    time_t t = 1'600'000'001;
    localtime_r(&t, &tm);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);

    std::string listing = Listing(Archive(kInterface));
    // Name order, depth-first; made by MS-DOS (0); archive attribute, read-only where so.
    std::vector<std::string> names, lines;
    // Cuts the listing into lines, each of which needs its closing newline to be seen; the name is
    // what stands before the first tab.
    for (size_t s = 0, e; (e = listing.find('\n', s)) != std::string::npos; s = e + 1) {
        lines.push_back(listing.substr(s, e - s));
        names.push_back(lines.back().substr(0, lines.back().find('\t')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Interface/AddOns/Big/Big.blp", "Interface/AddOns/Foo/Foo.lua",
                                               "Interface/AddOns/Foo/Locked.toc", "Interface/AddOns/Linked/Dev.lua",
                                               "Interface/AddOns/Linked/sub/Deep.xml", "Interface/AddOns/Thai/ภาษา.txt",
                                               "Interface/AddOns/한글애드온/설정.lua"}));
    for (const std::string& l : lines) {
        EXPECT_NE(l.find("\tok"), std::string::npos) << l;
        bool utf8 = l.find("ภาษา") != std::string::npos;
        bool ro = l.find("Locked") != std::string::npos;
        // Attributes, host system and flags, in this order. Hexadecimal 20 is the DOS archive bit,
        // and read-only adds 1. 800 is the ZIP flag for a UTF-8 name, expected on the Thai file
        // only; the Korean name fits CP949 and goes without it.
        EXPECT_NE(l.find(std::string("\t") + (ro ? "21" : "20") + "\t0\t" + (utf8 ? "800" : "0") + "\t"),
                  std::string::npos)
            << l;
    }
    EXPECT_NE(lines[1].find(std::string("\t8\t")), std::string::npos);
    EXPECT_NE(lines[1].find(when), std::string::npos) << lines[1];
    // The Korean name is stored in CP949 bytes.
    std::string raw = test::ReadFile(Archive(kInterface));
    auto cp = ConvertCodePage("설정.lua", "UTF-8", "CP949");
    ASSERT_TRUE(cp);
    EXPECT_NE(raw.find(*cp), std::string::npos);
}

TEST_F(ArchiveBuild, ParallelBuildWritesTheSameBytesAsOneThread) {
    // Several archives share one pool: Interface ends on a large file while the small files of
    // WTF are compressed, the empty cache folder is dropped between them, Fonts comes last.
    WriteFile(At("Interface/AddOns/A/A.lua"), Random(700, 1));
    WriteFile(At("Interface/AddOns/Z/Z.blp"), Random(2'500'000, 2));
    // Sizes go from 0 to 19982 and wrap at 20000: file 206 has 19982 bytes, file 207 has 79. The
    // first file is therefore empty, and neighbours take differing times to compress, which would
    // expose entries written in order of completion.
    for (int i = 0; i < 300; ++i)
        WriteFile(At("WTF/Account/계정/SavedVariables/AddOn" + std::to_string(i) + ".lua"),
                  Random(static_cast<size_t>(i) * 97 % 20000, i));
    WriteFile(At("WTF/Account/계정/SavedVariables/Large.lua"), Random(5'300'000, 9));
    WriteFile(At("WTF/Empty.txt"), "");
    fs::create_directories(At("Cache/WDB/koKR"));
    WriteFile(At("Fonts/ARIALN.TTF"), Random(40'000, 3));
    auto build = [&](unsigned threads) {
        // Made anew for each run, because the build takes empty categories out of the selection.
        UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kWdb, &kFonts});
        EXPECT_TRUE(BuildUploadArchives(game, sel, {threads}).Is(BuildCode::Built)) << threads << " threads";
        // The bit of kWdb is gone: its folder exists but holds no file.
        EXPECT_EQ(sel.Flags(), kInterfaceBit | kWtfBit | kFontsBit);
        std::vector<std::string> bytes;
        for (const BackupCategory* c : {&kInterface, &kWtf, &kFonts}) bytes.push_back(test::ReadFile(Archive(*c)));
        return bytes;
    };
    const std::vector<std::string> serial = build(1);
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
    for (unsigned threads : {2u, 7u, 16u}) EXPECT_TRUE(build(threads) == serial) << threads << " threads";
    // One category alone gives the same archive as within the whole build.
    ASSERT_TRUE(BuildCategoryArchive(game, kWtf, {7}).Is(BuildCode::Built));
    // serial holds Interface, WTF and Fonts in this order, so index 1 is WTF.
    EXPECT_TRUE(test::ReadFile(Archive(kWtf)) == serial[1]);
    std::string listing = Listing(Archive(kWtf));
    EXPECT_EQ(listing.find("BAD"), std::string::npos);
    std::string out;  // whole-file (libdeflate) and chained-chunk (zlib) entries alike
    for (const BackupCategory* c : {&kInterface, &kWtf, &kFonts})
        EXPECT_EQ(Shell("7z t " + Quote(Archive(*c)), &out), 0) << out;
    EXPECT_NE(listing.find("WTF/Account/계정/SavedVariables/Large.lua\t5300000\t"), std::string::npos);
    EXPECT_NE(Listing(Archive(kInterface)).find("Interface/AddOns/Z/Z.blp\t2500000\t"), std::string::npos);
}

TEST_F(ArchiveBuild, WhatDeflateDoesNotShrinkIsStoredAndEveryReaderTakesIt) {
    struct Case {
        std::string name;
        std::string content;
        int method;  // 0 stored, 8 deflated
    };
    // The choice is made for the file as a whole: 2 MiB of noise followed by 2 MiB of text is
    // still deflated, because the sum shrinks. The sampled case is 34 MiB and 5 bytes long, so it
    // reaches past the 32 MiB that decide.
    const Case cases[] = {
        {"Fonts/noise.ttf", test::RandomBytes(200'000, 1), 0},
        {"Fonts/one-chunk-noise.ttf", test::RandomBytes(1u << 20, 2), 0},
        {"Fonts/chunks-noise.ttf", test::RandomBytes(5'300'000, 3), 0},         // decided on all its chunks
        {"Fonts/sampled-noise.ttf", test::RandomBytes((34u << 20) + 5, 4), 0},  // on its first 32 MiB
        {"Fonts/one-byte.ttf", "x", 0},
        {"Fonts/text.txt", Random(300'000, 5), 8},
        {"Fonts/chunks-text.txt", Random(3'000'000, 6), 8},
        {"Fonts/noise-then-text.ttf", test::RandomBytes(2u << 20, 7) + Random(2u << 20, 8), 8},
        {"Fonts/empty.ttf", "", 8},  // as ever: a tiny deflate stream
    };
    // The same contents keyed by their path below Fonts, the form in which Tree reports the
    // unpacked folder.
    std::map<std::string, std::string> files;
    for (const Case& c : cases) {
        WriteFile(At(c.name), c.content);
        files[c.name.substr(std::string("Fonts/").size())] = c.content;
    }
    ASSERT_TRUE(BuildCategoryArchive(game, kFonts, {1}).Is(BuildCode::Built));
    // Read before the next build, which writes to the same path.
    const std::string serial = test::ReadFile(Archive(kFonts));
    ASSERT_TRUE(BuildCategoryArchive(game, kFonts, {7}).Is(BuildCode::Built));
    EXPECT_TRUE(test::ReadFile(Archive(kFonts)) == serial) << "the archive depends on the thread count";

    const std::string listing = Listing(Archive(kFonts));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tab makes sure that the name ends here and is not just the beginning of a longer
        // one.
        const size_t at = listing.find(c.name + "\t");
        ASSERT_NE(at, std::string::npos) << listing;
        const std::string line = listing.substr(at, listing.find('\n', at) - at);
        // A stored entry takes exactly as many bytes in the archive as its content. For a deflated
        // one the text stays empty and only the method is checked.
        const std::string stored = c.method == 0 ? std::to_string(c.content.size()) : "";
        EXPECT_NE(line.find("\tok\t" + std::to_string(c.method) + "\t" + stored), std::string::npos) << line;
        EXPECT_NE(line.find("\t20\t0\t0\t"), std::string::npos) << line;  // attributes as before
    }
    std::string out;
    EXPECT_EQ(Shell("7z t " + Quote(Archive(kFonts)), &out), 0) << out;
    // Parlo's own reader, as a restore unpacks it.
    test::TempDir target;
    // Unpacked into a separate folder, so the files written above cannot satisfy the comparison.
    // Tree marks links and read-only files, so equality also means that plain, writable files came
    // back and nothing besides them.
    ASSERT_TRUE(ExtractArchive(Archive(kFonts), kFonts, target.path().string()));
    EXPECT_TRUE(test::Tree(target.path() / "Fonts") == files);
}

// Interface and WTF are small and finished first; the flag goes up before the build or while the
// one large file of Fonts is written, two threads compressing it.
TEST_F(ArchiveBuild, ACancelledBuildLeavesNoArchive) {
    WriteFile(At("Interface/AddOns/A/A.lua"), Random(5000, 1));
    WriteFile(At("WTF/Config.wtf"), Random(3000, 2));
    std::string huge;
    // Grows to at least 64 MiB, so that the build is still busy with this file when the other
    // thread sees its first blocks. The multiplied and wrapped number varies the lines: 0, 7919,
    // 15838 and so on.
    for (unsigned i = 0; huge.size() < (64u << 20); ++i)
        huge += "glyph " + std::to_string(i * 7919u % 100003u) + " outline\n";
    WriteFile(At("Fonts/Huge.ttf"), huge);
    struct Case {
        const char* when;
        bool beforeTheBuild;
    };
    for (const Case c : {Case{"before the build", true}, Case{"inside the large file", false}}) {
        SCOPED_TRACE(c.when);
        // An archive from before must be gone as well, even if the build is cancelled before it
        // starts. Its 19 bytes are far below the size that raises the flag, so it cannot trigger
        // the raiser.
        WriteFile(Archive(kFonts), "last time's archive");
        std::atomic<bool> stop{c.beforeTheBuild};
        // Tells the raiser that the build has returned, in case the size it waits for is never
        // seen.
        std::atomic<bool> over{false};
        // Raised once the large file's entry has its first blocks on disk.
        std::thread raiser([&] {
            // Bounded: 200,000 rounds with a pause of at least 200 microseconds give the build 40
            // seconds or more. When the flag is up from the start, the loop ends at once.
            for (int i = 0; i < 200'000 && !over && !stop; ++i) {
                std::error_code ec;
                const uintmax_t size = fs::file_size(Archive(kFonts), ec);
                // 256 KiB on disk show that writing has begun while most of the file is still to
                // come. An error only means that the archive is not there at this moment, so
                // polling goes on.
                if (!ec && size > (256u << 10))
                    stop = true;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kFonts});
        BuildOptions options;
        options.threads = 2;
        options.stop = &stop;
        const Result<BuildCode> r = BuildUploadArchives(game, sel, options);
        // Set before the join; otherwise a build that ended early would leave the join waiting
        // until the raiser had used up its rounds.
        over = true;
        raiser.join();
        EXPECT_TRUE(r.Is(BuildCode::Cancelled)) << static_cast<int>(r.code) << ": " << r.cause;
        // Goes through the whole upload order, so archives finished before the flag went up must
        // be removed too.
        for (const BackupCategory* cat : kUploadOrder) EXPECT_FALSE(fs::exists(Archive(*cat))) << cat->archiveName;
    }
}

TEST_F(ArchiveBuild, UploadDropsEmptyCategoriesAndKeepsTheRest) {
    WriteFile(At("Interface/AddOns/A/A.lua"), "a");
    fs::create_directories(At("WTF/Account/Empty"));  // only empty folders: counts as empty
    // Cache/WDB/koKR missing altogether; Fonts present.
    WriteFile(At("Fonts/FRIZQT__.TTF"), "font");
    // Last time's archives (a download leaves them) are replaced whole.
    WriteFile(Archive(kInterface), std::string(100000, 'x'));
    // WTF has nothing to pack this time, so its old archive must be deleted rather than replaced.
    WriteFile(Archive(kWtf), std::string(100000, 'x'));
    UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kWdb, &kFonts});
    EXPECT_TRUE(BuildUploadArchives(game, sel).Is(BuildCode::Built));
    EXPECT_NE(Listing(Archive(kInterface)).find("Interface/AddOns/A/A.lua\t1\t"), std::string::npos);
    // Under 1000 bytes proves that the old 100,000 bytes were cut off and not just overwritten at
    // the start.
    EXPECT_LT(fs::file_size(Archive(kInterface)), 1000u);
    EXPECT_TRUE(sel.For(kInterface) && !sel.For(kWtf) && !sel.For(kWdb) && sel.For(kFonts));
    EXPECT_EQ(sel.Flags(), kInterfaceBit | kFontsBit);
    EXPECT_TRUE(fs::exists(Archive(kInterface)) && fs::exists(Archive(kFonts)));
    EXPECT_FALSE(fs::exists(Archive(kWtf)) || fs::exists(Archive(kWdb)));

    // With no category left to pack the result is Empty instead of Built, and the selection ends
    // up cleared.
    UploadSelection none = UploadSelection::Of({&kWtf, &kWdb});
    EXPECT_TRUE(BuildUploadArchives(game, none).Is(BuildCode::Empty));
    EXPECT_FALSE(none.Any());
}

TEST_F(ArchiveBuild, CategoryFolderFoundWhateverItsCase) {
    WriteFile(At("cache/wdb/KOKR/creaturecache.wdb"), "wdb");
    UploadSelection sel = UploadSelection::Of({&kWdb});
    ASSERT_TRUE(BuildUploadArchives(game, sel).Is(BuildCode::Built));
    // The folder is found without regard to case, but the entry carries the category's own
    // spelling, Cache/WDB/koKR. The file name below it stays as it is on disk.
    EXPECT_NE(Listing(Archive(kWdb)).find("Cache/WDB/koKR/creaturecache.wdb\t3"), std::string::npos);
}

TEST_F(ArchiveBuild, FailuresNameTheirCauseAndStopTheBuild) {
    WriteFile(At("Interface/AddOns/A/A.lua"), "a");
    WriteFile(At("WTF/Account/Acc/SavedVariables/ok.lua"), "ok");
    // A name that is neither valid in the system code page nor storable: the add fails.
    WriteFile(At("WTF/Account/Acc/SavedVariables/bad\xff\xfe.lua"), "x");
    WriteFile(At("Fonts/f.ttf"), "f");
    UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kFonts});
    Result<BuildCode> r = BuildUploadArchives(game, sel);
    EXPECT_TRUE(r.Is(BuildCode::NotAdded));
    // The cause gives the entry, the reason and the archive's path, which tells apart failures in
    // different categories.
    EXPECT_NE(r.cause.find("cannot add WTF/Account/Acc/SavedVariables/bad\xff\xfe.lua: the name cannot be stored (" +
                           Archive(kWtf) + ")"),
              std::string::npos)
        << r.cause;
    // Interface was complete before WTF failed and stays on disk: unlike a cancelled build, a
    // failed one leaves finished archives to its caller.
    EXPECT_TRUE(fs::exists(Archive(kInterface)));
    EXPECT_FALSE(fs::exists(Archive(kFonts)));  // later categories are not built
    DeleteTempArchives(game);

    // A backslash in a name would not come back on restore: refused here as well.
    fs::remove(At("WTF/Account/Acc/SavedVariables/bad\xff\xfe.lua"));
    // Written only after the file with the bad bytes is removed, since that one would give
    // NotAdded by itself and hide what the backslash does.
    WriteFile(At("WTF/Account/Acc/SavedVariables/back\\slash.lua"), "x");
    UploadSelection wtf = UploadSelection::Of({&kWtf});
    EXPECT_TRUE(BuildUploadArchives(game, wtf).Is(BuildCode::NotAdded));

    // The temporary folder cannot take the archive: the path and the errno text.
    fs::remove_all(At("Sarvo/Temp"));
    // Interface was packed without trouble above, so the missing folder is the one thing that can
    // fail now.
    UploadSelection again = UploadSelection::Of({&kInterface});
    r = BuildUploadArchives(game, again);
    EXPECT_TRUE(r.Is(BuildCode::NotCreated));
    EXPECT_EQ(r.cause, "cannot create " + Archive(kInterface) + ": No such file or directory");
}

TEST_F(ArchiveBuild, AtMost65535Entries) {
    fs::create_directories(At("Interface/Many"));
    // Makes one file too many. The names 100000 to 165535 all have six digits, so name order is
    // number order and 165535 is the 65,536th entry, the one refused. The classic ZIP end record
    // counts entries in 16 bits, hence the limit of 65535.
    for (int i = 0; i < 65536; ++i) {
        FILE* f = fopen(At("Interface/Many/" + std::to_string(100000 + i)).c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    const Result<BuildCode> r = BuildCategoryArchive(game, kInterface);
    EXPECT_TRUE(r.Is(BuildCode::NotAdded));
    EXPECT_NE(r.cause.find("cannot add Interface/Many/165535: an archive holds at most 65535 files"), std::string::npos)
        << r.cause;
    // Leaves exactly 65535 files, so the limit itself must still pass.
    fs::remove(At("Interface/Many/165535"));
    EXPECT_TRUE(BuildCategoryArchive(game, kInterface).Is(BuildCode::Built));
    std::string out;
    EXPECT_EQ(Shell("unzip -t " + Quote(Archive(kInterface)), &out), 0);
    // The last line of unzip -l carries the total number of files.
    EXPECT_EQ(Shell("unzip -l " + Quote(Archive(kInterface)) + " | tail -1", &out), 0);
    EXPECT_NE(out.find("65535 files"), std::string::npos) << out;
}

TEST_F(ArchiveBuild, DeleteTempArchivesTouchesOnlyItsArchives) {
    for (const BackupCategory* c : kUploadOrder) WriteFile(Archive(*c), "zip");
    WriteFile(At("Sarvo/Temp/other.zip"), "keep");
    // Deletes one category first, so the call for all of them below also has to cope with an
    // archive that is already gone.
    DeleteTempArchive(game, kWdb);
    EXPECT_FALSE(fs::exists(Archive(kWdb)));
    EXPECT_TRUE(fs::exists(Archive(kWtf)));
    DeleteTempArchives(game);
    // other.zip lies in the same folder with the same extension, so deletion must go by the
    // archives' own names.
    EXPECT_EQ(test::Tree(At("Sarvo/Temp")), (std::map<std::string, std::string>{{"other.zip", "keep"}}));
}

TEST_F(ArchiveBuild, SizeCheckAddsIn64BitsAndComparesWithTheLimit) {
    auto sized = [&](const BackupCategory& c, uintmax_t n) {
        WriteFile(Archive(c), "");
        // Gives the file its length without writing data, so gigabyte sizes cost hardly any disk
        // space.
        fs::resize_file(Archive(c), n);  // sparse
    };
    sized(kInterface, 30'000'000);
    sized(kWtf, 20'000'000);
    UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf});
    struct Case {
        int64_t limit;
        SizeCode result;
    };
    // A total equal to the limit fits, and one byte less in the limit is too little. A limit of 0
    // means that nothing fits, not that there is no limit.
    for (Case c :
         {Case{50'000'000, SizeCode::Fits}, Case{49'999'999, SizeCode::OverLimit}, Case{0, SizeCode::OverLimit}}) {
        uint64_t total = 0;
        EXPECT_EQ(CheckUploadSize(game, sel, c.limit, total).code, c.result) << c.limit;
        // The total is filled in for OverLimit as well as for Fits.
        EXPECT_EQ(total, 50'000'000u);
    }

    // 2 + 2.3 GiB: a 32-bit total would wrap to a few hundred megabytes and pass.
    sized(kInterface, 2'147'483'648u);
    // The sum is 4,617,089,843 bytes. Less 2^32 that leaves 322,122,547, which would pass the
    // limit of 1,000,000,000 used below.
    sized(kWtf, 2'469'606'195u);
    uint64_t total = 0;
    EXPECT_TRUE(CheckUploadSize(game, sel, 1'000'000'000, total).Is(SizeCode::OverLimit));
    EXPECT_EQ(total, 4'617'089'843u);

    sel.For(kWdb) = true;  // selected but its archive is missing
    const Result<SizeCode> r = CheckUploadSize(game, sel, 1'000'000'000, total);
    // The two archives present already exceed the limit, yet the missing one decides the result: a
    // size that cannot be read outranks OverLimit.
    EXPECT_TRUE(r.Is(SizeCode::Unreadable));
    EXPECT_EQ(r.cause, "cannot read the size of " + Archive(kWdb) + ": No such file or directory");
}

}  // namespace
}  // namespace parlo
