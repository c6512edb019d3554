// What others planted where Parlo keeps its own files: links, foreign folders, hostile journals,
// files in place of Parlo's temporary ones. Nothing outside the game folder and its Sarvo may
// change, the player's files stay where Parlo can bring them back from, and no refusal reads as
// success.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "backup/Cleanup.h"
#include "backup/Recovery.h"
#include "backup/RestoreJournal.h"
#include "platform/FileHandle.h"
#include "platform/WorkFolder.h"
#include "unit/backup/RestoreFixture.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::Is;

class Planted : public test::RestoreFixture {
protected:
    // A folder outside the game folder with a file in it, as the victim of a planted link.
    void SetUp() override { test::WriteFile(outside.path() / "keep/.ssh/id", "secret"); }
    Files Outside() const { return test::Tree(outside.path()); }
    test::TempDir outside;
};

// Each planted thing, the operation a player runs next (status begins with the recovery and the
// clean-up), and the code that must come back instead of Done.
struct PlantCase {
    const char* name;
    std::function<void()> plant;
    RestoreCode expected;
};

TEST_F(Planted, WorkFoldersThatAreNotParlosAreNeverEntered) {
    const fs::path victim = outside.path() / "keep";
    const std::vector<PlantCase> cases = {
        {"Trash a link", [&] { fs::create_symlink(victim, At("Sarvo/Trash")); }, RestoreCode::WorkFolderRefused},
        {"Work a link", [&] { fs::create_symlink(victim, At("Sarvo/Work")); }, RestoreCode::WorkFolderRefused},
        {"Recent a link",
         [&] {
             fs::remove_all(At("Sarvo/Recent"));
             fs::create_symlink(victim, At("Sarvo/Recent"));
         },
         RestoreCode::WorkFolderRefused},
        {"Original a file",
         [&] {
             fs::remove_all(At("Sarvo/Original"));
             test::WriteFile(At("Sarvo/Original"), "x");
         },
         RestoreCode::WorkFolderRefused},
        {"Trash the player's own folder", [&] { test::WriteFile(At("Sarvo/Trash/notes.txt"), "mine"); },
         RestoreCode::WorkFolderRefused},
        {"Work the player's own folder", [&] { test::WriteFile(At("Sarvo/Work/notes.txt"), "mine"); },
         RestoreCode::WorkFolderRefused},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_TRUE(PrepareWorkFolders(game));
        Put("Fonts", {{"font.ttf", "f"}});
        Pack(kFonts, {{"Fonts/new.ttf", "n"}});
        c.plant();
        const Files planted = test::Tree(root), before = Outside();
        // The start of every command, then a restore and the clean-up.
        EXPECT_TRUE(Is(RecoverGameFolder(game), c.expected));
        EXPECT_TRUE(Is(ApplyDownloads(game, kFontsBit), c.expected));
        EXPECT_TRUE(Is(UndoLastRestore(game, kFontsBit), c.expected));
        EXPECT_TRUE(Is(CleanUp(game), c.expected));
        EXPECT_EQ(Outside(), before);
        EXPECT_EQ(test::Tree(root), planted) << "nothing in the game folder moves either";
    }
}

TEST_F(Planted, AWorkFolderOfAnotherAccountIsNeverEntered) {
    if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another account needs root";
    test::WriteFile(At("Sarvo/Trash/.parlo-folder"), "");
    test::WriteFile(At("Sarvo/Trash/theirs/file"), "x");
    for (const char* p : {"Sarvo/Trash", "Sarvo/Trash/.parlo-folder", "Sarvo/Trash/theirs", "Sarvo/Trash/theirs/file"})
        ASSERT_EQ(lchown(At(p).c_str(), 65534, 65534), 0);
    EXPECT_TRUE(Is(RecoverGameFolder(game), RestoreCode::WorkFolderRefused));
    EXPECT_TRUE(Is(CleanUp(game), RestoreCode::WorkFolderRefused));
    EXPECT_EQ(test::ReadFile(At("Sarvo/Trash/theirs/file")), "x");
}

TEST_F(Planted, ALinkedSarvoWithThePlayersFoldersKeepsThem) {
    // README allows Sarvo to be a link; a folder of the player's that holds Work and Trash already.
    fs::remove_all(At("Sarvo"));
    test::WriteFile(outside.path() / "mine/Work/draft.txt", "draft");
    test::WriteFile(outside.path() / "mine/Trash/kept.txt", "kept");
    fs::create_symlink(outside.path() / "mine", At("Sarvo"));
    const Files before = Outside();
    EXPECT_TRUE(Is(RecoverGameFolder(game), RestoreCode::WorkFolderRefused));
    EXPECT_TRUE(Is(CleanUp(game), RestoreCode::WorkFolderRefused));
    EXPECT_EQ(Outside(), before);
}

TEST_F(Planted, TwoGameFoldersSharingOneSarvoAreRefusedTheSecond) {
    test::TempDir shared, classic;
    fs::remove_all(At("Sarvo"));
    fs::create_symlink(shared.path(), At("Sarvo"));
    fs::create_symlink(shared.path(), classic.path() / "Sarvo");
    ASSERT_TRUE(PrepareWorkFolders(game));
    Put("Interface", {{"retail.lua", "r"}});
    Pack(kInterface, {{"Interface/new.lua", "n"}});
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    const Files sharedBefore = test::Tree(shared.path());
    test::WriteFile(classic.path() / "Interface/classic.lua", "c");
    const RestoreResult r = ApplyDownloads(classic.slashed(), kInterfaceBit);
    EXPECT_TRUE(Is(r, RestoreCode::WorkFolderRefused));
    EXPECT_NE(r.cause.find(root.string()), std::string::npos) << "names the game folder it belongs to: " << r.cause;
    EXPECT_EQ(test::Tree(shared.path()), sharedBefore);
    // The owner still undoes its own restore.
    ASSERT_TRUE(Is(UndoLastRestore(game, kInterfaceBit), RestoreCode::Done));
    EXPECT_EQ(Under("Interface"), (Files{{"retail.lua", "r"}}));
}

TEST_F(Planted, FilesInPlaceOfParlosTemporaryOnesAreReplacedNotWrittenThrough) {
    const fs::path target = outside.path() / "bashrc";
    test::WriteFile(target, "mine");
    const std::string part = Archive(kInterface) + ".part";
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        fs::remove(part);
        if (kind == 0) fs::create_symlink(target, part);
        if (kind == 1) {
            ASSERT_EQ(mkfifo(part.c_str(), 0600), 0);
        }
        if (kind == 2) fs::create_symlink("/dev/zero", part);
        FileHandle f = OpenFreshFile(part);
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fputs("zip", f.get()), 1);
        ASSERT_TRUE(CloseFile(f));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(part)));
        EXPECT_EQ(test::ReadFile(part), "zip");
    }
    EXPECT_EQ(test::ReadFile(target), "mine");

    // The archive a backup builds, planted as a link to a file outside.
    Put("Interface", {{"a.lua", "a"}});
    fs::create_symlink(target, Archive(kInterface));
    ASSERT_TRUE(BuildCategoryArchive(game, kInterface).Is(BuildCode::Built));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Archive(kInterface))));
    EXPECT_EQ(test::ReadFile(target), "mine");

    // A FIFO where a downloaded archive should be is refused at once, without waiting for a writer.
    fs::remove(Archive(kFonts));
    ASSERT_EQ(mkfifo(Archive(kFonts).c_str(), 0600), 0);
    EXPECT_TRUE(Is(ApplyDownloads(game, kFontsBit), RestoreCode::ArchiveRefused));
    // A link there is not read through, even to a sound archive.
    fs::rename(Archive(kInterface), outside.path() / "Interface.zip");
    fs::create_symlink(outside.path() / "Interface.zip", Archive(kInterface));
    EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::ArchiveRefused));
    // And the temporary folder itself as a link: nothing is made through it.
    fs::remove_all(At("Sarvo/Temp"));
    fs::create_symlink(outside.path(), At("Sarvo/Temp"));
    EXPECT_FALSE(OpenFreshFile(Archive(kInterface) + ".part"));
    EXPECT_FALSE(fs::exists(outside.path() / "__Interface.zip.part"));
}

// A journal that names places outside the game folder's category folders and Sarvo.
TEST_F(Planted, AJournalNamingOtherPlacesIsNotObeyed) {
    const std::string out = (outside.path() / "keep").string();
    Put("Interface", {{"a.lua", "a"}});
    const std::vector<std::string> bodies = {
        "stage\t" + out + "\n",
        "stage\t../../" + out + "\n",
        "stage\tSarvo/../..\n",
        "discard\t" + out + "\n",
        "made\tInterface/../../x\n",
        "rename\tSarvo/Recent/x\t" + out + "\n",
        "rename\tInterface\tSarvo/Elsewhere/Interface\n",
        "rename\tSomeFolder\tInterface\n",
        "copy\t" + out + "\tSarvo/Work/Copy-Interface\tInterface\n",
    };
    for (const std::string& body : bodies)
        for (const char* phase : {"staging\t0", "forward\t0", "committed\t0"}) {
            SCOPED_TRACE(body + phase);
            const std::string journal =
                std::string("parlo-journal 2\nwhat\ttest\nphase\t") + phase + "\n" + body + "end\n";
            test::WriteFile(At("Sarvo/restore.journal"), journal);
            const Files before = Outside(), mine = Under("Interface");
            const RestoreResult r = RecoverGameFolder(game);
            EXPECT_TRUE(Is(r, RestoreCode::JournalUnreadable));
            EXPECT_NE(r.cause.find("restore.journal"), std::string::npos);
            // Only the commands that change the game folder stop; nothing was touched.
            EXPECT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::JournalUnreadable));
            EXPECT_EQ(Outside(), before);
            EXPECT_EQ(Under("Interface"), mine);
            EXPECT_EQ(test::ReadFile(At("Sarvo/restore.journal")), journal) << "the journal stays for the player";
        }
    // An earlier version's journal with absolute paths outside the game folder reads the same.
    test::WriteFile(At("Sarvo/restore.journal"),
                    "parlo-journal 1\nwhat\tx\nphase\tstaging\t0\nstage\t" + out + "\nend\n");
    EXPECT_TRUE(Is(RecoverGameFolder(game), RestoreCode::JournalUnreadable));
    EXPECT_TRUE(fs::exists(out));
}

// A restore killed at each of its steps, then the game folder moved or copied: the journal's
// names are relative, so the run is finished or undone where the folder now is, and a copy
// never touches the original.
TEST_F(Planted, AJournalIsRecoveredWhereTheGameFolderNowIs) {
    Put("Interface", {{"old.lua", "o"}});
    Pack(kInterface, {{"Interface/new.lua", "n"}});
    const std::string archive = test::ReadFile(Archive(kInterface));
    const fs::path moved = outside.path() / "moved", copied = outside.path() / "copied";
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        for (const fs::path& p : {moved, copied}) fs::remove_all(p);
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_TRUE(PrepareWorkFolders(game));
        Put("Interface", {{"old.lua", "o"}});
        test::WriteFile(Archive(kInterface), archive);
        const pid_t pid = fork();
        if (pid == 0) {
            int count = 0;
            RestoreOptions o(1, [&](std::string_view) {
                if (++count == n) kill(getpid(), SIGKILL);
                return true;
            });
            _exit(ApplyDownloads(game, kInterfaceBit, o).Is(RestoreCode::Done) ? 10 : 11);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 10);
            break;
        }
        ASSERT_EQ(test::Shell("cp -a " + test::Quote(root.string()) + " " + test::Quote(copied.string())), 0);
        fs::rename(root, moved);
        for (const fs::path& where : {copied, moved}) {
            SCOPED_TRACE(where.string());
            const Files original = test::Tree(moved);
            ASSERT_TRUE(Is(RecoverGameFolder(where.string() + "/"), RestoreCode::Done));
            if (where == copied) {
                EXPECT_EQ(test::Tree(moved), original) << "the copy's recovery touched the original";
            }
            const Files cur = test::Tree(where / "Interface"), rec = test::Tree(where / "Sarvo/Recent/Interface");
            const bool old = cur == Files{{"old.lua", "o"}} && rec.empty();
            const bool fresh = cur == Files{{"new.lua", "n"}} && rec == Files{{"old.lua", "o"}};
            EXPECT_TRUE(old || fresh);
        }
        fs::rename(moved, root);
    }
}

}  // namespace
}  // namespace parlo

namespace parlo {
namespace {

// Archives that would take more than they bring: refused before anything moves, or unpacked
// without giving others write access.
TEST_F(Planted, ArchivesThatBringNothingOrOverlapAreRefusedBeforeAnythingMoves) {
    Put("Interface", {{"keep.lua", "k"}});
    Put("Cache/WDB/koKR", {{"keep.wdb", "w"}});
    auto folders = [&] {
        return std::vector<Files>{Under("Interface"), Under("Cache"), Under("Sarvo/Recent"), Under("Sarvo/Original")};
    };
    const std::vector<Files> before = folders();
    struct Case {
        const BackupCategory* category;
        std::string args;
        const char* why;
    };
    for (const Case& c : {Case{&kInterface, "overlap 200", "overlap"}, Case{&kInterface, "overlap 2", "overlap"},
                          Case{&kWdb, "parents", "nothing inside"}}) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(test::Shell("python3 " + test::Script("hostilezip.py") + " " + test::Quote(Archive(*c.category)) +
                              " " + c.args),
                  0);
        const RestoreResult r = ApplyDownloads(game, c.category->bit);
        EXPECT_TRUE(Is(r, RestoreCode::ArchiveRefused));
        EXPECT_NE(r.cause.find(c.why), std::string::npos) << r.cause;
        EXPECT_TRUE(folders() == before) << "a folder changed";
        fs::remove(Archive(*c.category));
    }
}

TEST_F(Planted, RestoredFilesAreNeverWritableByOthers) {
    ASSERT_EQ(test::Shell("python3 " + test::Script("hostilezip.py") + " " + test::Quote(Archive(kInterface)) +
                          " modes Interface/open/ Interface/open/a.lua Interface/b.lua"),
              0);
    ASSERT_TRUE(Is(ApplyDownloads(game, kInterfaceBit), RestoreCode::Done));
    for (const char* p : {"Interface/open", "Interface/open/a.lua", "Interface/b.lua"}) {
        struct stat st {};
        ASSERT_EQ(lstat(At(p).c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 022, 0u) << p << " mode " << std::oct << (st.st_mode & 0777);
    }
}

}  // namespace
}  // namespace parlo
