// A restore, a later restore, an undo, a restore of the snapshot, a reset and a second run right
// after a first, each cut off at every step and right after it returned: the file system is shut
// down without its log (as a power cut leaves it), mounted again, and the game folder recovered as
// at the next start. Every folder must then be wholly as before or wholly as after, with no file
// short or empty; after a completion, wholly as after.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/ArchiveBuilder.h"
#include "backup/Recovery.h"
#include "backup/Restore.h"
#include "backup/WorkLayout.h"
#include "support/TempDir.h"
#include "unit/backup/BackupTestUtil.h"

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, uint32_t)
#endif
#ifndef FS_GOING_DOWN_NOLOGFLUSH
#define FS_GOING_DOWN_NOLOGFLUSH 0x2
#endif

namespace parlo {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The folders a run may change, each with its files.
using State = std::map<std::string, Files>;
const char* const kFolders[] = {
    "Interface", "WTF", "Sarvo/Recent/Interface", "Sarvo/Recent/WTF", "Sarvo/Original/Interface", "Sarvo/Original/WTF"};
constexpr CategoryFlags kBoth = kInterfaceBit | kWtfBit;

// The game's folders, with `tag` in every file: a few hundred small files, some large ones.
Files GameFiles(const std::string& tag) {
    Files f;
    for (int i = 0; i < 240; ++i) {
        const std::string name = "Interface/AddOns/A" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".lua";
        f[name] = std::string(static_cast<size_t>(200 + (i * 97) % 6000), static_cast<char>('a' + i % 26)) + tag;
    }
    for (int i = 0; i < 3; ++i)
        f["Interface/AddOns/Big/b" + std::to_string(i) + ".blp"] = std::string(400000, 'B') + tag;
    for (int i = 0; i < 16; ++i)
        f["WTF/Account/X/s" + std::to_string(i) + ".lua"] = "settings " + tag + std::to_string(i);
    return f;
}

class PowerCut : public ::testing::Test {
public:  // the scenarios below use the disk and the game folder
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a loop device and a mount need root";
        image = dir.path() / "disk.img";
        mnt = dir.path() / "mnt";
        fs::create_directories(mnt);
        std::string out;
        if (test::Shell("truncate -s 256M " + test::Quote(image.string()), &out) != 0 ||
            test::Shell("losetup -f --show " + test::Quote(image.string()), &out) != 0)
            GTEST_SKIP() << "no loop device: " << out;
        device = out.substr(0, out.find('\n'));
        if (test::Shell("mkfs.ext4 -q -F " + test::Quote(device), &out) != 0) GTEST_SKIP() << "no mkfs.ext4: " << out;
        ASSERT_TRUE(Mount());
        game = mnt.string() + "/game/";
        // The archives, packed once from folders off the device.
        for (const char* tag : {"A", "B"}) {
            test::TempDir src;
            ASSERT_TRUE(PrepareWorkFolders(src.slashed()));
            for (auto& [name, content] : GameFiles(tag)) test::WriteFile(src.path() / name, content);
            for (const BackupCategory* c : {&kInterface, &kWtf}) {
                ASSERT_TRUE(BuildCategoryArchive(src.slashed(), *c).Is(BuildCode::Built));
                archives[tag][std::string(c->archiveName)] = test::ReadFile(TempArchivePath(src.slashed(), *c));
            }
        }
    }
    void TearDown() override {
        if (mounted) umount2(mnt.c_str(), 0);
        if (!device.empty()) test::Shell("losetup -d " + test::Quote(device));
    }
    bool Mount() {
        mounted = mount(device.c_str(), mnt.c_str(), "ext4", 0, nullptr) == 0;
        return mounted;
    }
    bool Remount() {
        if (umount2(mnt.c_str(), 0) != 0) return false;
        mounted = false;
        return Mount();
    }
    void Sync() const {
        const int fd = open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        syncfs(fd);
        close(fd);
    }
    // The power cut: nothing more reaches the disk, not even the file system's log.
    void Cut() const {
        const int fd = open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        uint32_t how = FS_GOING_DOWN_NOLOGFLUSH;
        ioctl(fd, FS_IOC_SHUTDOWN, &how);
    }
    void PlaceArchives(const char* tag) const {
        for (auto& [name, bytes] : archives.at(tag)) test::WriteFile(game + "Sarvo/Temp/" + name, bytes);
    }
    // The player's own folders and the first download, on the disk.
    void Fresh() const {
        fs::remove_all(game);
        fs::create_directories(game);
        PrepareWorkFolders(game);
        for (auto& [name, content] : GameFiles("own")) test::WriteFile(game + name, content);
        PlaceArchives("A");
    }
    State Now() const {
        State s;
        for (const char* f : kFolders) s[f] = test::Tree(game + f);
        return s;
    }
    // What differs from `want`, for the failure message: the folders and any file cut short.
    static std::string Differences(const State& got, const State& want) {
        std::string out;
        for (auto& [folder, files] : got) {
            if (files == want.at(folder)) continue;
            size_t empty = 0;
            for (auto& [name, content] : files) empty += content.empty() && name.back() != '/';
            out +=
                " " + folder + " (" + std::to_string(files.size()) + " entries, " + std::to_string(empty) + " empty)";
        }
        return out;
    }

    test::TempDir dir;
    fs::path image, mnt;
    std::string device, game;
    bool mounted = false;
    std::map<std::string, std::map<std::string, std::string>> archives;
};

struct Scenario {
    const char* name;
    // Brings the disk to the state the run starts from (synced afterwards).
    void (*prepare)(PowerCut&);
    // Runs in the child before the run that is cut, without a cut: its completion counts too.
    RestoreResult (*first)(PowerCut&);
    RestoreResult (*run)(PowerCut&, const RestoreOptions&);
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

RestoreOptions Defer(RestoreOptions o = {}) {
    o.deferCleanup = true;  // the child ends with the cut; the next start cleans up
    return o;
}

void Nothing(PowerCut&) {}
void Restored(PowerCut& t) {
    ASSERT_TRUE(ApplyDownloads(t.game, kBoth).Is(RestoreCode::Done));
    t.PlaceArchives("B");
}
void RestoredTwice(PowerCut& t) {
    Restored(t);
    ASSERT_TRUE(ApplyDownloads(t.game, kBoth).Is(RestoreCode::Done));
}
RestoreResult RestoreA(PowerCut& t) { return ApplyDownloads(t.game, kBoth, Defer()); }
RestoreResult Restore(PowerCut& t, const RestoreOptions& o) { return ApplyDownloads(t.game, kBoth, Defer(o)); }
RestoreResult RestoreB(PowerCut& t, const RestoreOptions& o) {
    t.PlaceArchives("B");
    return ApplyDownloads(t.game, kBoth, Defer(o));
}
RestoreResult Undo(PowerCut& t, const RestoreOptions& o) { return UndoLastRestore(t.game, kBoth, Defer(o)); }
RestoreResult Original(PowerCut& t, const RestoreOptions& o) { return RestoreOriginal(t.game, kBoth, Defer(o)); }
RestoreResult Reset(PowerCut& t, const RestoreOptions& o) { return ResetFolders(t.game, Defer(o)); }

class PowerCutAt : public PowerCut, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PowerCutAt, EveryStepLeavesWhollyBeforeOrAfterAndACompletionLeavesAfter) {
    const Scenario& sc = GetParam();
    // The states without a cut.
    Fresh();
    sc.prepare(*this);
    if (HasFatalFailure()) return;
    if (sc.first) {
        ASSERT_TRUE(sc.first(*this).Is(RestoreCode::Done));
    }
    const State before = Now();
    ASSERT_TRUE(sc.run(*this, RestoreOptions(2)).Is(RestoreCode::Done));
    const State after = Now();
    ASSERT_NE(before, after);
    if (std::string(sc.name) == "Undo") {
        ASSERT_EQ(after.at("Interface"), test::Tree(game + "Sarvo/Original/Interface")) << "undo is not exact";
    }

    int trials = 0;
    for (int cutAt = 1;; ++cutAt) {
        SCOPED_TRACE("cut at step " + std::to_string(cutAt));
        Fresh();
        sc.prepare(*this);
        Sync();
        const pid_t pid = fork();
        if (pid == 0) {
            if (sc.first && !sc.first(*this).Is(RestoreCode::Done)) _exit(2);
            int count = 0;
            RestoreOptions o(2, [&](std::string_view) {
                if (++count == cutAt) {
                    Cut();
                    _exit(0);
                }
                return true;
            });
            const bool done = sc.run(*this, o).Is(RestoreCode::Done);
            Cut();  // right after the completion message
            _exit(done ? 3 : 2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        ASSERT_NE(code, 2) << "the run failed";
        ASSERT_TRUE(Remount()) << "cannot mount after the cut";
        ++trials;
        ASSERT_TRUE(RecoverGameFolder(game).Is(RestoreCode::Done));
        const State got = Now();
        if (code == 3) {
            EXPECT_EQ(got, after) << "after the completion:" << Differences(got, after);
            break;
        }
        EXPECT_TRUE(got == before || got == after)
            << "neither before nor after; against after:" << Differences(got, after)
            << "; against before:" << Differences(got, before);
        for (const char* work : {"Sarvo/restore.journal", "Sarvo/Work", "Sarvo/Trash"})
            EXPECT_FALSE(fs::exists(game + work)) << work << " left";
        if (HasFailure()) break;
    }
    EXPECT_GT(trials, 3) << "the step hook saw too few steps";
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutAt,
                         ::testing::Values(Scenario{"FirstRestore", &Nothing, nullptr, &Restore},
                                           Scenario{"LaterRestore", &Restored, nullptr, &Restore},
                                           Scenario{"Undo", &Restored, nullptr, &Undo},
                                           Scenario{"Original", &RestoredTwice, nullptr, &Original},
                                           Scenario{"Reset", &Restored, nullptr, &Reset},
                                           Scenario{"RestoreRightAfterAFirst", &Nothing, &RestoreA, &RestoreB},
                                           Scenario{"OriginalRightAfterAFirst", &Nothing, &RestoreA, &Original}),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace parlo
