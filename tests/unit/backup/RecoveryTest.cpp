// A restore stopped at every step, by a kill or by a failing system call, and what the next start
// finds: each category folder wholly old or wholly new, every replaced file kept, no debris.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "backup/GameFolderLock.h"
#include "backup/Recovery.h"
#include "backup/WorkLayout.h"
#include "unit/backup/RestoreFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::Is;
using test::WriteFile;

// Each bit here has its entries in the scenario maps, so one run restores every category that
// ExpectFullRestore then compares.
constexpr CategoryFlags kAll = kFontsBit | kInterfaceBit | kWdbBit | kWtfBit;
// Exit codes of the killed child. They differ from 0 and from the -1 and -2 of InChildKilledAt, so
// a child that ended some other way is not taken for a completed restore.
constexpr int kCompleted = 10, kFailed = 11;

// The category folder below the game folder, as the tests spell it.
std::string Folder(const BackupCategory& c) { return std::string(c.folder); }
// The key of a category in the maps of a Scenario and in `archives`.
std::string Short(const BackupCategory& c) { return std::string(c.shortName); }

// A start state: per category its folder, its rotation folder and its snapshot; and the archives.
struct Scenario {
    // Becomes part of the test's name through ParamName, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Keyed by Short(), with paths below the category's folder. `current` and `archive` need an
    // entry for every category, as the checks read them with at(); `recent` and `original` may
    // lack one, which means that the folder does not exist at the start.
    std::map<std::string, Files> current, recent, original, archive;
};

Scenario First() {
    Scenario s{"first", {}, {}, {}, {}};
    s.current = {{"Fonts", {{"old.ttf", "of"}}},
                 {"Interface", {{"AddOns/A/a.lua", "oa"}, {"AddOns/B/b.lua", "ob"}}},
                 {"WDB", {{"x.wdb", "ow"}}},
                 {"WTF", {{"Config.wtf", "ot"}, {"Account/ACC/macros.txt", "om"}}}};
    // Interface shares a.lua with the start state but with other content, lacks b.lua and adds
    // n.lua. A folder that mixes the two sets therefore equals neither, and the check notices it.
    s.archive = {{"Fonts", {{"new.ttf", "nf"}}},
                 {"Interface", {{"AddOns/A/a.lua", "na"}, {"AddOns/N/n.lua", "nn"}}},
                 {"WDB", {{"y.wdb", "nw"}}},
                 {"WTF", {{"Config.wtf", "nt"}}}};
    return s;
}

// A later restore: an earlier one has left the rotation folders and the snapshots.
Scenario Later() {
    Scenario s = First();
    s.name = "later";
    // Both copies are taken before `current` is replaced below. Each generation then has its own
    // content: for a.lua "oa" in the rotation folder and the snapshot, "ma" in the game and "na"
    // in the archive. A good restore leaves "ma" in the rotation folder and "oa" in the snapshot.
    s.original = s.current;
    s.recent = s.current;
    s.current = {{"Fonts", {{"mid.ttf", "mf"}}},
                 {"Interface", {{"AddOns/A/a.lua", "ma"}}},
                 {"WDB", {{"m.wdb", "mw"}}},
                 {"WTF", {{"Config.wtf", "mt"}}}};
    return s;
}

// Kill ends a child process in mid-step and leaves the rest to a recovery. Fail has the step hook
// return false, and the same call must undo its work. KillRecoveryToo kills the restore and then
// also the recovery from it.
enum class Stop { Kill, Fail, KillRecoveryToo };

struct Param {
    Scenario (*scenario)();
    Stop stop;
    bool sarvoElsewhere = false;  // Sarvo a link to another file system: moves copy
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << p.scenario().name << " " << static_cast<int>(p.stop) << (p.sarvoElsewhere ? " elsewhere" : "");
}

// Names must be unique within the suite, so all three fields of Param go in, as in
// "laterKillSarvoElsewhere".
std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    const char* stop = info.param.stop == Stop::Kill   ? "Kill"
                       : info.param.stop == Stop::Fail ? "Fail"
                                                       : "KillRecoveryToo";
    return std::string(info.param.scenario().name) + stop + (info.param.sarvoElsewhere ? "SarvoElsewhere" : "");
}

// Tree() of a category's folder spells folders with a trailing "/": the file lists above do not.
Files WithFolders(const Files& files) {
    Files out = files;
    // Walks `files` while adding to `out`. "AddOns/A/a.lua" adds "AddOns/" and "AddOns/A/", both
    // with empty content.
    for (auto& [name, _] : files)
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
            out[name.substr(0, cut) + "/"] = "";
    return out;
}

class StoppedRestore : public test::RestoreFixture, public ::testing::WithParamInterface<Param> {
protected:
    // An odd game folder name: the journal must carry any name.
    StoppedRestore() : RestoreFixture(MemoryBase(), "Game %41\t\nFolder") {}

    // Rebuilds the whole start state, because each stop leaves the game folder changed. Must run
    // before every attempt.
    void Reset(const Scenario& s) {
        fs::remove_all(root);
        fs::create_directories(root);
        if (GetParam().sarvoElsewhere) {
            // Removing root takes away only the link, not what it points to, so the folder on the
            // other file system is emptied separately. The link must be back before
            // PrepareWorkFolders, or the work folders would be made inside the game folder.
            fs::remove_all(sarvoDisk / "Sarvo");
            fs::create_directories(sarvoDisk / "Sarvo");
            fs::create_symlink(sarvoDisk / "Sarvo", At("Sarvo"));
        }
        ASSERT_TRUE(PrepareWorkFolders(game));
        for (const BackupCategory* c : kDownloadOrder) {
            const std::string tag = Short(*c);
            if (s.current.count(tag)) Put(Folder(*c), s.current.at(tag));
            if (s.recent.count(tag)) Put(RecentFolderOf(*c), s.recent.at(tag));
            if (s.original.count(tag)) Put(OriginalFolderOf(*c), s.original.at(tag));
            WriteFile(Archive(*c), archives[tag]);
        }
    }

    // What every stop must leave, once recovered.
    void ExpectWholeOldOrNew(const Scenario& s) {
        // Categories are judged one by one: a stop between two of them may leave Fonts new and
        // Interface still old.
        for (const BackupCategory* c : kDownloadOrder) {
            const std::string tag = Short(*c);
            SCOPED_TRACE(tag);
            const Files cur = Under(Folder(*c)), rec = Under(RecentFolderOf(*c));
            const Files oldCur = WithFolders(s.current.at(tag));
            const Files oldRec = s.recent.count(tag) ? WithFolders(s.recent.at(tag)) : Files{};
            const Files fresh = WithFolders(s.archive.at(tag));
            // The folder and its rotation folder must match as a pair. New files in the game with
            // the older set still in the rotation folder would mean that the replaced files are
            // gone, so that mix fails.
            const bool old = cur == oldCur && rec == oldRec, restored = cur == fresh && rec == oldCur;
            EXPECT_TRUE(old || restored) << "a category folder neither old nor new, or a replaced file lost";
            const Files orig = Under(OriginalFolderOf(*c));
            // A snapshot from an earlier restore must not change. Without one, the stopped run has
            // made either none or a complete one of the start state.
            if (s.original.count(tag))
                EXPECT_EQ(orig, WithFolders(s.original.at(tag)));
            else
                EXPECT_TRUE(orig.empty() || orig == oldCur) << "a partial snapshot";
        }
        EXPECT_EQ(Debris(), std::vector<std::string>{});
    }

    // A full restore after the stop ends in the archives' state with a complete snapshot.
    void ExpectFullRestore(const Scenario& s) {
        ASSERT_TRUE(Is(ApplyDownloads(game, kAll), RestoreCode::Done));
        for (const BackupCategory* c : kDownloadOrder) {
            const std::string tag = Short(*c);
            SCOPED_TRACE(tag);
            EXPECT_EQ(Under(Folder(*c)), WithFolders(s.archive.at(tag)));
            // The snapshot holds the start state, not what the folder held just before this
            // restore. If the stopped run had already put new.ttf in place, the snapshot must
            // still show old.ttf.
            EXPECT_EQ(Under(OriginalFolderOf(*c)),
                      WithFolders(s.original.count(tag) ? s.original.at(tag) : s.current.at(tag)));
        }
        EXPECT_EQ(Debris(), std::vector<std::string>{});
    }

    // Runs `work` in a child that is killed at its n-th step; the exit code, or -1 when killed.
    static int InChildKilledAt(int n, const std::function<RestoreResult(const RestoreOptions&)>& work) {
        pid_t pid = fork();
        if (pid == 0) {
            int count = 0;
            RestoreOptions o(1, [&](std::string_view) {
                // The count lives in the child's copy of memory and starts at 1. SIGKILL runs no
                // destructor or handler, so the disk stays as the step found it.
                if (++count == n) kill(getpid(), SIGKILL);
                return true;
            });
            // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
            // would otherwise run or be written twice.
            _exit(work(o).Is(RestoreCode::Done) ? kCompleted : kFailed);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Only SIGKILL counts as the planned stop. A crash by another signal gives -2 and fails
        // the callers' check for -1.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    void SetUp() override {
        if (GetParam().sarvoElsewhere) {
            sarvoDisk = dir.path() / "sarvo-disk";
            fs::create_directories(sarvoDisk);
            // A rename cannot cross from one file system to another, so with this mount moves
            // between the game folder and Sarvo have to copy.
            if (mount("tmpfs", sarvoDisk.c_str(), "tmpfs", 0, "size=64m") != 0)
                GTEST_SKIP() << "mounting a tmpfs needs root";
            // Set only after the mount worked, since TearDown runs after a skipped SetUp too.
            mounted = true;
        }
        const Scenario s = GetParam().scenario();
        for (const BackupCategory* c : kDownloadOrder) {
            Files inGame;
            // Packed wants paths below the game folder: "AddOns/N/n.lua" becomes
            // "Interface/AddOns/N/n.lua". The bytes are packed once here and written again by each
            // Reset.
            for (auto& [name, content] : s.archive.at(Short(*c))) inGame[Folder(*c) + "/" + name] = content;
            archives[Short(*c)] = Packed(*c, inGame);
        }
    }

    void TearDown() override {
        // Must come before `dir` is destroyed, as a mount point cannot be removed. MNT_DETACH
        // works even while something still uses the mount.
        if (mounted) umount2(sarvoDisk.c_str(), MNT_DETACH);
    }

    std::map<std::string, std::string> archives;
    fs::path sarvoDisk;
    bool mounted = false;
};

TEST_P(StoppedRestore, EveryStepEndsWhollyOldOrNew) {
    const Scenario s = GetParam().scenario();
    const auto restore = [&](const RestoreOptions& o) { return ApplyDownloads(game, kAll, o); };
    int n = 1;
    // The number of steps is not written down anywhere: n grows until a run completes without
    // reaching its n-th step.
    for (;; ++n) {
        SCOPED_TRACE("stopped at step " + std::to_string(n));
        Reset(s);
        if (GetParam().stop == Stop::Fail) {
            int count = 0;
            RestoreResult r =
                ApplyDownloads(game, kAll, RestoreOptions(1, [&](std::string_view) { return ++count != n; }));
            // The hook returns false only on its n-th call. Fewer calls than n mean that nothing
            // was stopped, so the run must have succeeded and the loop is over.
            if (count < n) {
                ASSERT_TRUE(Is(r, RestoreCode::Done));
                break;
            }
            // The failure is undone on the spot: nothing is left for a recovery to do.
            ExpectWholeOldOrNew(s);
        } else {
            const int code = InChildKilledAt(n, restore);
            if (code == kCompleted) break;
            ASSERT_EQ(code, -1) << "the restore failed instead of being killed";
            if (GetParam().stop == Stop::KillRecoveryToo) {
                // The recovery itself killed at each of its steps, then a full recovery.
                for (int m = 1;; ++m) {
                    SCOPED_TRACE("recovery stopped at step " + std::to_string(m));
                    // The first round uses the state the kill above has just left. Later rounds
                    // make it anew, with the restore killed at the same step n, because the full
                    // recovery below has cleaned it up.
                    if (m > 1) {
                        Reset(s);
                        ASSERT_EQ(InChildKilledAt(n, restore), -1);
                    }
                    const int rc =
                        InChildKilledAt(m, [&](const RestoreOptions& o) { return RecoverGameFolder(game, o); });
                    // Runs even when the child's recovery completed, so recovering an already
                    // recovered folder must give Done as well.
                    ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
                    ExpectWholeOldOrNew(s);
                    if (rc == kCompleted) break;
                    ASSERT_EQ(rc, -1);
                }
            } else {
                ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
                ExpectWholeOldOrNew(s);
            }
        }
        ExpectFullRestore(s);
        // Ends at the first step that fails, as the following ones would mostly repeat the
        // message.
        if (HasFailure()) break;
    }
    // Here n is one more than the steps seen. If the hook were never called, the loop would end at
    // n = 1 with no stop tested, and this line catches that.
    EXPECT_GT(n, 30) << "the step hook saw too few steps";
    // Stopped nowhere, the restore ends as the full one does.
    ExpectFullRestore(s);
}

// The entries with `true` mount a tmpfs and are skipped without the right to do so.
INSTANTIATE_TEST_SUITE_P(Restore, StoppedRestore,
                         ::testing::Values(Param{First, Stop::Kill}, Param{Later, Stop::Kill}, Param{First, Stop::Fail},
                                           Param{Later, Stop::Fail}, Param{Later, Stop::KillRecoveryToo},
                                           Param{First, Stop::Kill, true}, Param{Later, Stop::Kill, true},
                                           Param{Later, Stop::Fail, true}, Param{Later, Stop::KillRecoveryToo, true}),
                         ParamName);

class Recovery : public test::RestoreFixture {};

TEST_F(Recovery, ASecondProcessIsToldBusyUntilTheFirstIsGone) {
    Put("Interface", {{"Mine.lua", "mine"}});
    const Files before = Under("Interface");
    Pack(kInterface, {{"Interface/New.lua", "new"}});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        ApplyDownloads(game, kInterfaceBit, RestoreOptions(1, [&](std::string_view step) {
                           // The byte tells the parent that the child is in mid-restore. Without
                           // it the parent could ask before the lock is taken.
                           if (step == "unpacked") {
                               (void)!write(ready[1], "x", 1);
                               pause();  // holds the lock in the middle of the restore until killed
                           }
                           return true;
                       }));
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(IsGameFolderBusy(game));
    EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Busy));
    EXPECT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Busy));
    kill(child, SIGKILL);
    // The child is reaped before the checks. It was killed while paused and released nothing
    // itself, so the lock has to end with its process.
    waitpid(child, nullptr, 0);

    EXPECT_FALSE(IsGameFolderBusy(game));
    EXPECT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), before);
    EXPECT_EQ(Debris(), std::vector<std::string>{});
    // The download must have outlived both the killed run and the recovery, as it is not packed
    // again.
    EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), (Files{{"New.lua", "new"}}));
}

TEST_F(Recovery, WhatEarlierVersionsLeftIsPutBackOrRemoved) {
    // Earlier versions named their work folders after the process and left them when killed.
    const Files mine{{"Mine.lua", "mine"}}, prev{{"Prev.lua", "prev"}}, fresh{{"New.lua", "new"}};
    struct Case {
        const char* killed;
        bool hasCurrent, hasRecent;
        Files current, recent;  // expected afterwards
    };
    // What exists tells how far the run came. No Interface: "mine" returns from Sarvo/Recent and
    // the held "prev" takes its place there. No rotation folder: only "prev" goes back. Both
    // present: the new files stay, "mine" stays in Sarvo/Recent and "prev" is dropped.
    const Case cases[] = {
        {"between the move to Sarvo/Recent and the new folder", false, true, mine, prev},
        {"after holding the rotation folder aside", true, false, mine, prev},
        {"before removing the held folder", true, true, fresh, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed);
        fs::remove_all(At("Interface"));
        fs::remove_all(At("Sarvo"));
        ASSERT_TRUE(PrepareWorkFolders(game));
        // With a rotation folder present, the player's files have already moved there and the new
        // ones are in the game; without one, they have not moved yet.
        if (c.hasCurrent) Put("Interface", c.hasRecent ? fresh : mine);
        if (c.hasRecent) Put("Sarvo/Recent/Interface", mine);
        Put("Sarvo/Recent/.previous-Interface-4242", prev);
        Put("Sarvo/Temp/.restore-Interface-4242/Interface", fresh);
        // Half-made copies carry the category's name with a suffix. They must be removed, never
        // taken for a snapshot or a rotation folder.
        Put("Sarvo/Original/Interface.copy-4242-1", {{"half", "a partial snapshot"}});
        Put("Sarvo/Recent/Interface.move-4242-2", {{"half", "a partial move"}});
        WriteFile(At("Sarvo/Temp/__Interface.zip"), "the download stays");

        ASSERT_TRUE(Is(RecoverGameFolder(game), RestoreCode::Done));
        EXPECT_EQ(Under("Interface"), WithFolders(c.current));
        EXPECT_EQ(Under("Sarvo/Recent/Interface"), c.recent);
        // The iterator also lists names that start with a dot, so a leftover .previous- folder
        // would make the count 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(At("Sarvo/Recent")), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_empty(At("Sarvo/Original")));
        EXPECT_EQ(Under("Sarvo/Temp"), (Files{{"__Interface.zip", "the download stays"}}));
    }
}

}  // namespace
}  // namespace parlo
