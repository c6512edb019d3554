// Undo and the restore of the snapshot: exact earlier trees back, twice-undone states given back,
// a kill at every step ending wholly before or after, and the trash emptied off the caller's wait.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "backup/Cleanup.h"
#include "backup/Recovery.h"
#include "platform/FolderOps.h"
#include "unit/backup/RestoreFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::Is;
using test::WriteFile;

class Undo : public test::RestoreFixture {
protected:
    Undo() : RestoreFixture(MemoryBase(), "game") {}

    // The three folders of a category as the tests compare them.
    struct State {
        Files current, recent, original;
        bool operator==(const State& o) const {
            return current == o.current && recent == o.recent && original == o.original;
        }
    };
    State Of(const BackupCategory& c) const {
        return {Under(std::string(c.folder)), Under(std::string(c.rotationFolder)), Under(std::string(c.snapshotFolder))};
    }
    void Restore(const BackupCategory& c, const Files& files) {
        Files inGame;
        for (auto& [name, content] : files) inGame[std::string(c.folder) + "/" + name] = content;
        Pack(c, inGame);
        ASSERT_TRUE(Is(ApplyDownloads(game, c.bit), RestoreCode::Done));
    }
};

TEST_F(Undo, UndoSwapsBackAndForthAndOriginalCanBeUndone) {
    Put("Interface", {{"AddOns/A/a.lua", "first"}, {"AddOns/Keep/k.lua", "k"}});
    Put("WTF", {{"Config.wtf", "w0"}});
    const Files first = Under("Interface");
    Restore(kInterface, {{"AddOns/B/b.lua", "second"}});
    const Files second = Under("Interface");
    const State wtf = Of(kWtf);

    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{first, second, first}));
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{second, first, first}));
    EXPECT_EQ(Of(kWtf), wtf) << "a category that was not chosen changed";

    Restore(kInterface, {{"AddOns/C/c.lua", "third"}});
    const Files third = Under("Interface");
    ASSERT_TRUE(Is(RestoreOriginal(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{first, third, first}));
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{third, first, first}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Undo, NothingToPutBackChangesNothing) {
    Put("Fonts", {{"f.ttf", "f"}});
    const State fonts = Of(kFonts);
    EXPECT_TRUE(Is(UndoLastRestore(game, kFontsBit | kWtfBit), RestoreCode::NothingToUndo));
    EXPECT_TRUE(Is(RestoreOriginal(game, kFontsBit), RestoreCode::NoOriginal));
    EXPECT_EQ(Of(kFonts), fonts);
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Undo, AMissingNestedFolderComesBackWithItsParents) {
    // WDB lives three folders deep; the player removed the whole Cache since the restore.
    Put("Cache/WDB/koKR", {{"old.wdb", "o"}});
    Restore(kWdb, {{"new.wdb", "n"}});
    fs::remove_all(At("Cache"));
    ASSERT_TRUE(Is(UndoLastRestore(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"old.wdb", "o"}}));
    EXPECT_EQ(Under("Sarvo/Recent/WDB"), Files{});
    ASSERT_TRUE(Is(RestoreOriginal(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"old.wdb", "o"}}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

// An undo or a restore of the snapshot killed at its n-th step (in a child), then a start.
struct KillParam {
    const char* name;
    bool original;
    bool sarvoElsewhere;
};

class KilledPutBack : public Undo, public ::testing::WithParamInterface<KillParam> {
protected:
    void SetUp() override {
        if (!GetParam().sarvoElsewhere) return;
        disk = dir.path() / "sarvo-disk";
        fs::create_directories(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
    void Reset() {
        fs::remove_all(root);
        fs::create_directories(root);
        if (mounted) {
            fs::remove_all(disk / "Sarvo");
            fs::create_directories(disk / "Sarvo");
            fs::create_symlink(disk / "Sarvo", At("Sarvo"));
        }
        ASSERT_TRUE(PrepareWorkFolders(game));
        Put("Interface", {{"AddOns/A/a.lua", "cur"}, {"AddOns/A/b.lua", "cur-b"}});
        Put("Sarvo/Recent/Interface", {{"AddOns/R/r.lua", "rec"}});
        Put("Sarvo/Original/Interface", {{"AddOns/O/o.lua", "orig"}});
    }
    RestoreResult Run(const RestoreOptions& o) {
        return GetParam().original ? RestoreOriginal(game, kInterfaceBit, o) : UndoLastRestore(game, kInterfaceBit, o);
    }
    fs::path disk;
    bool mounted = false;
};

TEST_P(KilledPutBack, EveryStepEndsWhollyBeforeOrAfter) {
    Reset();
    const State before = Of(kInterface);
    ASSERT_TRUE(Is(Run(RestoreOptions(1)), RestoreCode::Done));
    const State after = Of(kInterface);
    ASSERT_NE(before, after);
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        Reset();
        const pid_t pid = fork();
        if (pid == 0) {
            int count = 0;
            RestoreOptions o(1, [&](std::string_view) {
                if (++count == n) kill(getpid(), SIGKILL);
                return true;
            });
            _exit(Run(o).Is(RestoreCode::Done) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
        const State now = Of(kInterface);
        EXPECT_TRUE(now == before || now == after) << "neither wholly before nor wholly after";
        EXPECT_EQ(Debris(), std::vector<std::string>{});
        if (HasFailure()) break;
    }
    EXPECT_GT(n, 3) << "the step hook saw too few steps";
}

INSTANTIATE_TEST_SUITE_P(PutBack, KilledPutBack,
                         ::testing::Values(KillParam{"Undo", false, false}, KillParam{"Original", true, false},
                                           KillParam{"UndoSarvoElsewhere", false, true},
                                           KillParam{"OriginalSarvoElsewhere", true, true}),
                         [](const ::testing::TestParamInfo<KillParam>& i) { return std::string(i.param.name); });

TEST_F(Undo, WhatARunReplacedIsDeletedOffTheWait) {
    Put("Interface", {{"old.lua", "o"}});
    Restore(kInterface, {{"mid.lua", "m"}});
    Files inGame{{"Interface/new.lua", "n"}};
    Pack(kInterface, inGame);
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, deferred), RestoreCode::Done));
    // The previous rotation folder waits in the trash, out of every folder the player uses.
    EXPECT_TRUE(CleanUpPending(game));
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), (Files{{"mid.lua", "m"}}));

    // parlo-cli's way: a child that outlives the call empties it; the call does not wait.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t caller = fork();
    if (caller == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        CleanUpAfterExit(game);
        _exit(0);
    }
    close(out[1]);
    char c;
    EXPECT_EQ(read(out[0], &c, 1), 0) << "the clean-up kept the caller's output open";
    close(out[0]);
    waitpid(caller, nullptr, 0);
    for (int i = 0; i < 500 && EntryExists(game + "Sarvo/Trash"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(EntryExists(game + "Sarvo/Trash"));

    // An interrupted clean-up is finished by the next start (the trash is Parlo's: it is marked).
    fs::create_directories(At("Sarvo/Trash/Recent-Interface-1/AddOns"));
    WriteFile(At("Sarvo/Trash/.parlo-folder"), "");
    WriteFile(At("Sarvo/Trash/Recent-Interface-1/AddOns/x.lua"), "x");
    ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
    EXPECT_EQ(Under("Interface"), (Files{{"new.lua", "n"}}));
}

TEST_F(Undo, AFirstRestoreLeavesTheWriteBackOfItsFilesToTheCleanUp) {
    CleanUp(game);  // what earlier tests in this process left to write back
    Put("Interface", {{"old.lua", "o"}});
    Pack(kInterface, Files{{"Interface/new.lua", "n"}});
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, deferred), RestoreCode::Done));
    // Nothing went to the trash, yet the clean-up has the new files and the snapshot to write back.
    EXPECT_FALSE(EntryExists(game + "Sarvo/Trash"));
    EXPECT_TRUE(CleanUpPending(game));
    ASSERT_TRUE(Is(CleanUp(game), RestoreCode::Done));
    EXPECT_FALSE(CleanUpPending(game));
    EXPECT_EQ(Under("Interface"), (Files{{"new.lua", "n"}}));
    EXPECT_EQ(Under("Sarvo/Original/Interface"), (Files{{"old.lua", "o"}}));
}

TEST_F(Undo, ASnapshotNotYetWrittenBackIsTakenAgainAfterARestart) {
    Put("Interface", {{"old.lua", "o"}, {"deep/x.lua", "x"}});
    Pack(kInterface, Files{{"Interface/new.lua", "n"}});
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, deferred), RestoreCode::Done));
    const std::string record = game + "Sarvo/snapshots.unflushed";
    ASSERT_TRUE(EntryExists(record));
    // In the boot that wrote it, a start leaves it to the clean-up.
    ASSERT_TRUE(Is(RecoverGameFolder(game, deferred), RestoreCode::Done));
    ASSERT_TRUE(EntryExists(record));

    // A power cut before the write-back: the snapshot's files came back short, in another boot.
    std::ifstream in(record);
    std::string boot, rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rest = rest.substr(rest.find('\n'));
    WriteFile(record, "boot another-boot" + rest);
    WriteFile(At("Sarvo/Original/Interface/old.lua"), "");
    fs::remove(At("Sarvo/Original/Interface/deep/x.lua"));
    ASSERT_TRUE(Is(RecoverGameFolder(game, deferred), RestoreCode::Done));
    // Taken again from the folder it was copied from, which the restore moved to Sarvo/Recent.
    EXPECT_EQ(Under("Sarvo/Original/Interface"), (Files{{"deep/", ""}, {"deep/x.lua", "x"}, {"old.lua", "o"}}));
    EXPECT_EQ(Under("Sarvo/Original/Interface"), Under("Sarvo/Recent/Interface"));
    EXPECT_EQ(Under("Interface"), (Files{{"new.lua", "n"}}));
    EXPECT_FALSE(EntryExists(record));
    ASSERT_TRUE(Is(CleanUp(game), RestoreCode::Done));
    EXPECT_EQ(Debris(), std::vector<std::string>{});

    // The clean-up's write-back lets the record go.
    Put("WTF", {{"Config.wtf", "c"}});
    Pack(kWtf, Files{{"WTF/Config.wtf", "d"}});
    ASSERT_TRUE(Is(ApplyDownloads(game, kWtfBit, deferred), RestoreCode::Done));
    ASSERT_TRUE(EntryExists(record));
    ASSERT_TRUE(Is(CleanUp(game), RestoreCode::Done));
    EXPECT_FALSE(EntryExists(record));
    EXPECT_EQ(Under("Sarvo/Original/WTF"), (Files{{"Config.wtf", "c"}}));
}

}  // namespace
}  // namespace parlo
