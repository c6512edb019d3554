/*
 * Checks the file operations on real folders under temporary directories: copying a tree, renaming
 * and deleting, locking a file, and creating files below a fixed root. The copy works in two
 * steps, since ListTree takes a listing that CopyListedTree then works from. Most checks look at
 * the disk afterwards, so they also catch what an operation touched but should have left alone.
 * The lock test uses a child process as well, to show what happens when a holder dies.
 */
#include "platform/FolderOps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/FileLock.h"
#include "platform/TreeCopy.h"
#include "support/TempDir.h"
#include "unit/backup/BackupTestUtil.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

TEST(TreeCopy, KeepsTimesPermissionsAndLinksOnAnyThreadCount) {
    test::TempDir d;
    const fs::path src = d.path() / "Interface";
    WriteFile(src / "AddOns/A/A.lua", "a");
    WriteFile(src / "AddOns/A/ro.toc", "ro");
    chmod((src / "AddOns/A/ro.toc").c_str(), 0444);
    // The first entry is the access time, the second the modification time. The odd 123
    // nanoseconds show whether the copy keeps more than whole seconds.
    struct timespec ts[2] = {{1'400'000'000, 123}, {1'400'000'000, 123}};
    utimensat(AT_FDCWD, (src / "AddOns/A/A.lua").c_str(), ts, 0);
    fs::create_symlink("/somewhere/else", src / "AddOns/Linked");
    // Sizes run from 0 to 149 * 997 = 148553 bytes, spread over seven folders, so an empty file is
    // among them.
    for (int i = 0; i < 150; ++i)  // enough for several threads
        WriteFile(src / ("AddOns/Many" + std::to_string(i % 7)) / ("f" + std::to_string(i)), std::string(i * 997, 'x'));
    fs::create_directories(src / "Empty");

    TreeListing listing;
    ASSERT_TRUE(ListTree(src.string(), listing).Is(CopyCode::Done));
    // One listing serves both runs, so copying must leave it usable. Each run writes to its own
    // folder, named after the thread count.
    for (auto [threads, sync] : {std::pair{1u, DataSync::Now}, std::pair{8u, DataSync::Later}}) {
        SCOPED_TRACE(threads);
        const fs::path dst = d.path() / ("copy" + std::to_string(threads));
        Result<CopyCode> r = CopyListedTree(src.string(), listing, dst.string(), threads, sync);
        ASSERT_TRUE(r.Is(CopyCode::Done)) << r.cause;
        EXPECT_EQ(test::Tree(dst), test::Tree(src));
        struct stat st;
        ASSERT_EQ(stat((dst / "AddOns/A/A.lua").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'400'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123);
        ASSERT_EQ(stat((dst / "AddOns/A/ro.toc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        EXPECT_EQ(fs::read_symlink(dst / "AddOns/Linked"), "/somewhere/else");  // copied as a link
        EXPECT_FALSE(CopyListedTree(src.string(), listing, dst.string(), threads, sync)
                         .Is(CopyCode::Done));  // never over a folder
    }
    EXPECT_FALSE(ListTree((d.path() / "missing").string(), listing).Is(CopyCode::Done));
}

TEST(FolderOps, RenameNeverReplacesAndDeleteRemovesWholeTrees) {
    test::TempDir d;
    test::TempDir outside;
    WriteFile(outside.path() / "keep.txt", "keep");
    WriteFile(d.path() / "WTF/Account/a.wtf", "a");
    fs::create_symlink(outside.path(), d.path() / "WTF/Account/link");
    fs::create_directories(d.path() / "WTF/locked");
    WriteFile(d.path() / "WTF/locked/f", "f");
    // Without write permission on this folder a user other than root cannot remove the file in it,
    // so DeleteFolderTree has to change the mode first.
    chmod((d.path() / "WTF/locked").c_str(), 0555);
    WriteFile(d.path() / "Recent/WTF/old.wtf", "old");

    const std::string from = (d.path() / "WTF").string(), taken = (d.path() / "Recent/WTF").string();
    // Both trees are read again below, because a refused rename must leave source and target
    // unchanged.
    EXPECT_TRUE(RenameEntry(from, taken).Is(FolderCode::Failed));  // never over what is there
    EXPECT_EQ(ReadFile(d.path() / "Recent/WTF/old.wtf"), "old");
    EXPECT_EQ(ReadFile(d.path() / "WTF/Account/a.wtf"), "a");
    ASSERT_TRUE(RenameEntry(from, (d.path() / "Recent/WTF2").string()).Is(FolderCode::Done));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(ReadFile(d.path() / "Recent/WTF2/Account/a.wtf"), "a");

    EXPECT_TRUE(DeleteFolderTree((d.path() / "Recent/WTF2").string()));
    EXPECT_FALSE(fs::exists(d.path() / "Recent/WTF2"));
    EXPECT_EQ(ReadFile(outside.path() / "keep.txt"), "keep");  // a link is removed, not followed
    // A folder that is already gone counts as deleted.
    EXPECT_TRUE(DeleteFolderTree((d.path() / "never-there").string()));
}

TEST(FileLock, OneHolderAtATimeUntilClosedOrKilled) {
    test::TempDir d;
    const std::string path = (d.path() / "parlo.lock").string();
    FileLock a, b;
    ASSERT_TRUE(a.TryLock(path).Is(LockCode::Held));
    // The lock has to belong to the open file, not to the process; one held per process would let
    // b in here.
    EXPECT_TRUE(b.TryLock(path).Is(LockCode::Busy));  // another open file of the same process
    a.Unlock();
    ASSERT_TRUE(b.TryLock(path).Is(LockCode::Held));
    b.Unlock();

    // A holder killed outright leaves no lock behind.
    int ready[2];
    // The child writes to this pipe only once it holds the lock. The parent's read blocks until
    // then, so the Busy check cannot run too early.
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        FileLock held;
        // _exit ends the child without running the destructors or test code it inherited from the
        // parent.
        if (!held.TryLock(path).Is(LockCode::Held)) _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_TRUE(a.TryLock(path).Is(LockCode::Busy));
    kill(child, SIGKILL);
    // Once the child is reaped its files are closed and the lock is free; without the wait the
    // next TryLock could come too soon.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(a.TryLock(path).Is(LockCode::Held));
    close(ready[0]);
    close(ready[1]);
    // A lock file that cannot be created is reported as Failed, so it is not mistaken for another
    // holder.
    EXPECT_TRUE(a.TryLock((d.path() / "missing/x.lock").string()).Is(LockCode::Failed));
}

TEST(ConfinedFolder, RefusesEveryNameThatIsNotAChild) {
    test::TempDir d;
    fs::create_directories(d.path() / "root/a");
    ConfinedFolder root((d.path() / "root").string());
    ASSERT_TRUE(root.ok());
    using namespace std::string_literals;
    // The s suffix keeps the null bytes. "..\0" is not equal to ".." as a string, but a system
    // call stops at the null and would see "..", so comparing names alone is not enough.
    const std::string bad[] = {"", "a//b", "a/", "/a", ".", "a/./b", "..", "a/../x", "..\0"s, "a/..\0/x"s, "a/b\0c"s};
    for (const std::string& rel : bad) {
        SCOPED_TRACE(rel);
        // For the empty path only the two File calls below are checked.
        if (!rel.empty()) {
            EXPECT_FALSE(root.MakeFolders(rel));
        }
        ConfinedFolder::File f(root, rel);
        EXPECT_FALSE(f.ok());
        // Puts the bad part in the middle: "" becomes the absolute "/f", and ".." becomes "../f",
        // which would land beside the root.
        ConfinedFolder::File g(root, rel + "/f");
        EXPECT_FALSE(g.ok());
    }
    EXPECT_TRUE(root.MakeFolders("a/b/c"));
    ConfinedFolder::File ok(root, "a/b/c/f");
    // The chain stops at the first failure, so Finish runs only after the data was written.
    EXPECT_TRUE(ok.ok() && ok.Write("x", 1) && ok.Finish(1'400'000'000, 0644));
    // Nothing appeared anywhere but below the root.
    std::vector<std::string> names;
    // Starts one level above the root, so a file that escaped through ".." would show up in the
    // list. Sorted afterwards, as the iterator promises no order.
    for (auto& e : fs::recursive_directory_iterator(d.path())) names.push_back(fs::relative(e.path(), d.path()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "root/a", "root/a/b", "root/a/b/c", "root/a/b/c/f"}));
}

}  // namespace
}  // namespace parlo
