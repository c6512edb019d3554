// Undo and the restore of the snapshot: exact earlier trees back, twice-undone states given back,
// a kill at every step ending wholly before or after (every chosen category together), the reset
// kept for undo, and the trash emptied off the caller's wait.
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
#include "backup/WorkLayout.h"
#include "platform/FolderOps.h"
#include "unit/backup/RestoreFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::Is;
using test::WriteFile;

// Tests lay folders out with Put, run one operation on the game folder, then compare whole trees
// as Files, maps from relative name to content. A stray, missing or changed file therefore fails a
// comparison without being named in the test.
class Undo : public test::RestoreFixture {
protected:
    Undo() : RestoreFixture(MemoryBase(), "game") {}

    // The three folders of a category as the tests compare them.
    struct State {
        // `current` is the folder the game uses, `recent` the one the last run replaced (what an
        // undo puts back), `original` the snapshot. The order matters, because the tests build
        // expected states by position.
        Files current, recent, original;
        // All three trees count, so a run that gets the live folder right but spoils Recent or
        // Original still fails. ASSERT_NE further down needs !=, which C++20 derives from this
        // operator.
        bool operator==(const State& o) const {
            return current == o.current && recent == o.recent && original == o.original;
        }
    };
    // Reads the disk at the moment of the call. A State taken before a run keeps its value and can
    // be compared with one taken after it.
    State Of(const BackupCategory& c) const {
        return {Under(std::string(c.folder)), Under(RecentFolderOf(c)), Under(OriginalFolderOf(c))};
    }
    // Names are given relative to the category: for Interface, "AddOns/B/b.lua" is packed as
    // "Interface/AddOns/B/b.lua" and then applied like a download. The ASSERT leaves only this
    // helper, so a test goes on after a failed restore and may report further failures.
    void Restore(const BackupCategory& c, const Files& files) {
        Files inGame;
        for (auto& [name, content] : files) inGame[std::string(c.folder) + "/" + name] = content;
        Pack(c, inGame);
        ASSERT_TRUE(Is(ApplyDownloads(game, c.bit), RestoreCode::Done));
    }
};

// Follows one category through restore, undo, undo, restore, snapshot and undo. Each run exchanges
// the current and recent trees or moves the current one to Recent, while Original stays at `first`
// throughout.
TEST_F(Undo, UndoSwapsBackAndForthAndOriginalCanBeUndone) {
    Put("Interface", {{"AddOns/A/a.lua", "first"}, {"AddOns/Keep/k.lua", "k"}});
    Put("WTF", {{"Config.wtf", "w0"}});
    const Files first = Under("Interface");
    Restore(kInterface, {{"AddOns/B/b.lua", "second"}});
    const Files second = Under("Interface");
    // WTF is never chosen here; its state is kept to show that the flags limit a run to the chosen
    // categories.
    const State wtf = Of(kWtf);

    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    // The undo is a swap: `first` is live again and `second`, which it replaced, is now in Recent.
    // That is why a second undo can bring `second` back.
    EXPECT_EQ(Of(kInterface), (State{first, second, first}));
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{second, first, first}));
    EXPECT_EQ(Of(kWtf), wtf) << "a category that was not chosen changed";

    Restore(kInterface, {{"AddOns/C/c.lua", "third"}});
    const Files third = Under("Interface");
    ASSERT_TRUE(Is(RestoreOriginal(game, kInterfaceBit), RestoreCode::Done));
    // Restoring the snapshot copies it rather than using it up, and puts the replaced tree `third`
    // in Recent. The undo after it thus returns to {third, first, first}.
    EXPECT_EQ(Of(kInterface), (State{first, third, first}));
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Of(kInterface), (State{third, first, first}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Undo, NothingToPutBackChangesNothing) {
    Put("Fonts", {{"f.ttf", "f"}});
    const State fonts = Of(kFonts);
    // Neither chosen category has a recent folder, so the run is refused. When at least one of the
    // chosen has something to put back, the ones without are passed over, as the reset test below
    // shows with Fonts.
    EXPECT_TRUE(Is(UndoLastRestore(game, kFontsBit | kWtfBit), RestoreCode::NothingToUndo));
    EXPECT_TRUE(Is(RestoreOriginal(game, kFontsBit), RestoreCode::NoOriginal));
    EXPECT_EQ(Of(kFonts), fonts);
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

TEST_F(Undo, AMissingNestedFolderComesBackWithItsParents) {
    // WDB lives three folders deep; the player removed the whole Cache since the restore.
    Put("Cache/WDB/koKR", {{"old.wdb", "o"}});
    Restore(kWdb, {{"new.wdb", "n"}});
    // Takes away the parents of the target as well, so putting the folder back has to create Cache
    // and Cache/WDB first.
    fs::remove_all(At("Cache"));
    ASSERT_TRUE(Is(UndoLastRestore(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"old.wdb", "o"}}));
    // There was no live folder to exchange, so the undo moves the recent tree out and leaves no
    // files in its place.
    EXPECT_EQ(Under("Sarvo/Recent/WDB"), Files{});
    ASSERT_TRUE(Is(RestoreOriginal(game, kWdbBit), RestoreCode::Done));
    EXPECT_EQ(Under("Cache/WDB/koKR"), (Files{{"old.wdb", "o"}}));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

// An undo or a restore of the snapshot killed at its n-th step (in a child), then a start.
struct KillParam {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // True runs RestoreOriginal, false UndoLastRestore.
    bool original;
    // Puts Sarvo on a file system of its own behind a symlink. A rename between it and the game
    // folder then fails with EXDEV, so the run must get the files across some other way and still
    // survive a kill.
    bool sarvoElsewhere;
};

class KilledPutBack : public Undo, public ::testing::WithParamInterface<KillParam> {
protected:
    void SetUp() override {
        if (!GetParam().sarvoElsewhere) return;
        disk = dir.path() / "sarvo-disk";
        fs::create_directories(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        // Set only once the mount has succeeded: TearDown also runs for a skipped test and must
        // not unmount what was never mounted.
        mounted = true;
    }
    void TearDown() override {
        // A lazy unmount detaches the disk at once even if something still holds it open. It comes
        // before the fixture's members, the temporary folder among them, are destroyed.
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
    // Builds the same starting point for each round. The three trees share no file name, so a
    // mixture of two of them matches neither expected state.
    void Reset() {
        fs::remove_all(root);
        fs::create_directories(root);
        if (mounted) {
            // remove_all on the root deletes the Sarvo link but does not follow it, so the folder
            // on the other disk keeps the last round's files until it is cleared here.
            fs::remove_all(disk / "Sarvo");
            fs::create_directories(disk / "Sarvo");
            // The link has to exist before PrepareWorkFolders, which would otherwise create a real
            // Sarvo inside the game folder and leave the second disk unused.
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

// An undisturbed run first gives the `after` state. Then each round starts afresh and kills a
// child one step later than the round before, until a child gets through. With 9 steps, rounds 1
// to 9 are killed and round 10 exits normally, ending the loop at n = 10.
TEST_P(KilledPutBack, EveryStepEndsWhollyBeforeOrAfter) {
    Reset();
    const State before = Of(kInterface);
    ASSERT_TRUE(Is(Run(RestoreOptions(1)), RestoreCode::Done));
    const State after = Of(kInterface);
    // If both states were equal, the check after each kill could not tell a finished run from one
    // that did nothing.
    ASSERT_NE(before, after);
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        Reset();
        const pid_t pid = fork();
        if (pid == 0) {
            int count = 0;
            // Called at each step of the run. `count` lives in the child, so it starts at 0 in
            // each round; returning true lets the run go on.
            RestoreOptions o(1, [&](std::string_view) {
                // SIGKILL cannot be caught, so no destructor or handler tidies up and recovery has
                // only the files to go by. What the child wrote still reaches the parent through
                // the kernel, so this covers a dead process, not a power cut.
                if (++count == n) kill(getpid(), SIGKILL);
                return true;
            });
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or print a second time.
            _exit(Run(o).Is(RestoreCode::Done) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit means the run had fewer than n steps and was not killed. A killed child
        // ends by signal and falls through to the recovery below.
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        // Recovery runs in the parent, a different process from the one that died, as it would at
        // the next start.
        ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
        const State now = Of(kInterface);
        EXPECT_TRUE(now == before || now == after) << "neither wholly before nor wholly after";
        EXPECT_EQ(Debris(), std::vector<std::string>{});
        // Later steps would mostly repeat the same failure, so the loop stops at the first step
        // that shows it.
        if (HasFailure()) break;
    }
    // A run of k steps ends the loop at k + 1, so this asks for at least 3 steps. Without it, a
    // hook that was never called would pass with no kill tested.
    EXPECT_GT(n, 3) << "the step hook saw too few steps";
}

INSTANTIATE_TEST_SUITE_P(PutBack, KilledPutBack,
                         ::testing::Values(KillParam{"Undo", false, false}, KillParam{"Original", true, false},
                                           KillParam{"UndoSarvoElsewhere", false, true},
                                           KillParam{"OriginalSarvoElsewhere", true, true}),
                         [](const ::testing::TestParamInfo<KillParam>& i) { return std::string(i.param.name); });

TEST_F(Undo, WhatARunReplacedIsDeletedOffTheWait) {
    Put("Interface", {{"old.lua", "o"}});
    // After this, mid.lua is live and old.lua is in Recent. The next restore moves mid.lua to
    // Recent and so pushes the folder with old.lua out into the trash.
    Restore(kInterface, {{"mid.lua", "m"}});
    Files inGame{{"Interface/new.lua", "n"}};
    Pack(kInterface, inGame);
    RestoreOptions deferred;
    // Leaves the trash for later instead of emptying it within the call, which is what gives
    // CleanUpPending something to report.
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
        // Makes the pipe the caller's standard output, as when another program reads what the
        // command prints.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        CleanUpAfterExit(game);
        _exit(0);
    }
    // read reports end of file only when no write end is left open. With the parent's own copy
    // still open it would block forever.
    close(out[1]);
    char c;
    EXPECT_EQ(read(out[0], &c, 1), 0) << "the clean-up kept the caller's output open";
    close(out[0]);
    waitpid(caller, nullptr, 0);
    // The process that empties the trash is not a child of this one, so waitpid cannot wait for
    // it. Polling allows up to 500 x 10 ms = 5 seconds.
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

TEST_F(Undo, ARunLeavesOnlyTheTrashForAfterItsMessage) {
    Put("Interface", {{"old.lua", "o"}});
    Pack(kInterface, Files{{"Interface/new.lua", "n"}});
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    // This is the first run and Recent was empty, so unlike in the test above no older folder is
    // pushed out and the trash stays empty even with deferCleanup.
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit, deferred), RestoreCode::Done));
    // The new files and the snapshot were written back before it returned: nothing is left to do.
    EXPECT_FALSE(CleanUpPending(game));
    EXPECT_EQ(Under("Interface"), (Files{{"new.lua", "n"}}));
    // The snapshot holds the tree as it was before this first restore.
    EXPECT_EQ(Under("Sarvo/Original/Interface"), (Files{{"old.lua", "o"}}));
    // The record an earlier version kept of snapshots still to be written back goes at start.
    WriteFile(At("Sarvo/snapshots.unflushed"), "boot another-boot\n");
    ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
    EXPECT_EQ(Under("Sarvo/Original/Interface"), (Files{{"old.lua", "o"}}));
}

TEST_F(Undo, AResetKeepsWhatItRemovesForUndo) {
    Put("Interface", {{"AddOns/A/a.lua", "a"}});
    Put("WTF", {{"Config.wtf", "w"}});
    Put("Cache/WDB/koKR", {{"c.wdb", "c"}});
    // An older recent folder that the reset must push out, so that something is waiting in the
    // trash afterwards.
    Put("Sarvo/Recent/Interface", {{"AddOns/R/r.lua", "r"}});
    const Files interface = Under("Interface"), wtf = Under("WTF"), wdb = Under("Cache/WDB/koKR");
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    ASSERT_TRUE(Is(ResetFolders(game, deferred), RestoreCode::Done));
    EXPECT_FALSE(EntryExists(game + "Interface"));
    EXPECT_FALSE(EntryExists(game + "WTF"));
    EXPECT_EQ(Under("Cache/WDB/koKR"), wdb) << "the reset leaves the cache alone";
    EXPECT_EQ(Under("Sarvo/Recent/Interface"), interface);
    EXPECT_EQ(Under("Sarvo/Recent/WTF"), wtf);
    EXPECT_TRUE(CleanUpPending(game)) << "the rotation folder it replaced waits in the trash";
    // Empties the trash within the call. The undo that follows must work from Recent alone.
    ASSERT_TRUE(Is(CleanUp(game), RestoreCode::Done));
    // No Fonts folder: nothing to keep, nothing to fail.
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit | kWtfBit | kFontsBit), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), interface);
    EXPECT_EQ(Under("WTF"), wtf);
    EXPECT_FALSE(EntryExists(game + "Fonts"));
    // Nothing there to reset is done too.
    fs::remove_all(At("Interface"));
    fs::remove_all(At("WTF"));
    ASSERT_TRUE(Is(ResetFolders(game), RestoreCode::Done));
    EXPECT_EQ(Debris(), std::vector<std::string>{});
}

// An undo, a restore of the snapshot or a reset of three categories killed at its n-th step:
// all of them as they were, or all as asked.
struct ManyParam {
    const char* name;
    // A plain function pointer, so the lambdas given below must not capture; they can still use
    // kThree because it is a namespace constant.
    RestoreResult (*run)(const std::string&, const RestoreOptions&);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ManyParam. Without it the parameter would be printed as raw bytes, pointers included.
void PrintTo(const ManyParam& p, std::ostream* os) { *os << p.name; }

// The same three categories that All reads and Reset fills; a change to one needs the others
// changed too.
constexpr CategoryFlags kThree = kFontsBit | kInterfaceBit | kWtfBit;

class KilledManyCategories : public Undo, public ::testing::WithParamInterface<ManyParam> {
protected:
    // The category's short name is written into the files, so "cur " plus one tag never equals
    // that of another category. A tree put back under the wrong category shows as a difference,
    // not only one put back at the wrong time.
    void Reset() {
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_TRUE(PrepareWorkFolders(game));
        for (const BackupCategory* c : {&kFonts, &kInterface, &kWtf}) {
            const std::string tag(c->shortName);
            Put(std::string(c->folder), {{"cur.txt", "cur " + tag}, {"sub/x.txt", "x"}});
            Put(RecentFolderOf(*c), {{"rec.txt", "rec " + tag}});
            Put(OriginalFolderOf(*c), {{"orig.txt", "orig " + tag}});
        }
    }
    // The order is fixed: the index printed by a failed comparison means 0 Fonts, 1 Interface, 2
    // WTF.
    std::vector<State> All() const { return {Of(kFonts), Of(kInterface), Of(kWtf)}; }
};

// Works like the single-category test above but compares the three states as one value. If Fonts
// were already swapped and WTF not, the vector would equal neither `before` nor `after`, even
// though each category is whole in itself.
TEST_P(KilledManyCategories, EveryStepEndsAllBeforeOrAllAfter) {
    Reset();
    const std::vector<State> before = All();
    ASSERT_TRUE(Is(GetParam().run(game, RestoreOptions(1)), RestoreCode::Done));
    const std::vector<State> after = All();
    // Each category must change by itself. One that stayed the same would match both outcomes and
    // hide a run that skipped it.
    for (size_t i = 0; i < after.size(); ++i) ASSERT_NE(before[i], after[i]) << i;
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
            // Exit code 0 stands for Done alone, so a run that was not killed but failed is caught
            // by the ASSERT on the status.
            _exit(GetParam().run(game, o).Is(RestoreCode::Done) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        // Must settle all three categories in one direction, whether the kill came before the
        // first was moved or between two of them.
        ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
        const std::vector<State> now = All();
        EXPECT_TRUE(now == before || now == after) << "some categories changed, others not";
        EXPECT_EQ(Debris(), std::vector<std::string>{});
        if (HasFailure()) break;
    }
    EXPECT_GT(n, 3) << "the step hook saw too few steps";
}

// The prefix may repeat the one used above because the suite differs. The reset takes no flags:
// its set of folders is its own, and must cover all three for the check that each category
// changes.
INSTANTIATE_TEST_SUITE_P(
    PutBack, KilledManyCategories,
    ::testing::Values(
        ManyParam{"Undo", [](const std::string& g, const RestoreOptions& o) { return UndoLastRestore(g, kThree, o); }},
        ManyParam{"Original",
                  [](const std::string& g, const RestoreOptions& o) { return RestoreOriginal(g, kThree, o); }},
        ManyParam{"Reset", [](const std::string& g, const RestoreOptions& o) { return ResetFolders(g, o); }}),
    [](const ::testing::TestParamInfo<ManyParam>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace parlo
