#include "platform/FolderOps.h"
#include "platform/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

TEST(FolderOps, CopyKeepsTimesPermissionsAndLinks) {
    test::TempDir d;
    const fs::path src = d.path() / "Interface";
    WriteFile(src / "AddOns/A/A.lua", "a");
    WriteFile(src / "AddOns/A/ro.toc", "ro");
    chmod((src / "AddOns/A/ro.toc").c_str(), 0444);
    struct timespec ts[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    utimensat(AT_FDCWD, (src / "AddOns/A/A.lua").c_str(), ts, 0);
    fs::create_symlink("/somewhere/else", src / "AddOns/Linked");

    ASSERT_TRUE(CopyFolder(src.string(), (d.path() / "Sarvo/Original/Interface").string()));
    const fs::path dst = d.path() / "Sarvo/Original/Interface";
    EXPECT_EQ(ReadFile(dst / "AddOns/A/A.lua"), "a");
    struct stat st;
    ASSERT_EQ(stat((dst / "AddOns/A/A.lua").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1'400'000'000);
    ASSERT_EQ(stat((dst / "AddOns/A/ro.toc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(fs::read_symlink(dst / "AddOns/Linked"), "/somewhere/else");
    EXPECT_FALSE(CopyFolder(src.string(), dst.string()));  // never over an existing folder
    EXPECT_FALSE(CopyFolder((d.path() / "missing").string(), (d.path() / "x").string()));
    EXPECT_FALSE(fs::exists(d.path() / "x"));
}

TEST(FolderOps, MoveAndDeleteWholeTrees) {
    test::TempDir d;
    test::TempDir outside;
    WriteFile(outside.path() / "keep.txt", "keep");
    WriteFile(d.path() / "WTF/Account/a.wtf", "a");
    fs::create_symlink(outside.path(), d.path() / "WTF/Account/link");
    fs::create_directories(d.path() / "WTF/locked");
    WriteFile(d.path() / "WTF/locked/f", "f");
    chmod((d.path() / "WTF/locked").c_str(), 0555);

    ASSERT_TRUE(MoveFolder((d.path() / "WTF").string(), (d.path() / "Sarvo/Recent/WTF").string()));
    EXPECT_FALSE(fs::exists(d.path() / "WTF"));
    EXPECT_EQ(ReadFile(d.path() / "Sarvo/Recent/WTF/Account/a.wtf"), "a");
    EXPECT_FALSE(MoveFolder((d.path() / "WTF").string(), (d.path() / "elsewhere").string()));

    EXPECT_TRUE(DeleteFolderTree((d.path() / "Sarvo/Recent/WTF").string()));
    EXPECT_FALSE(fs::exists(d.path() / "Sarvo/Recent/WTF"));
    EXPECT_EQ(ReadFile(outside.path() / "keep.txt"), "keep");  // a link is removed, not followed
    EXPECT_TRUE(DeleteFolderTree((d.path() / "never-there").string()));
}

TEST(ConfinedFolder, RefusesEveryNameThatIsNotAChild) {
    test::TempDir d;
    fs::create_directories(d.path() / "root/a");
    ConfinedFolder root((d.path() / "root").string());
    ASSERT_TRUE(root.ok());
    using namespace std::string_literals;
    const std::string bad[] = {"", "a//b", "a/", "/a", ".", "a/./b", "..", "a/../x", "..\0"s, "a/..\0/x"s, "a/b\0c"s};
    for (const std::string& rel : bad) {
        SCOPED_TRACE(rel);
        if (!rel.empty()) {
            EXPECT_FALSE(root.MakeFolders(rel));
        }
        ConfinedFolder::File f(root, rel);
        EXPECT_FALSE(f.ok());
        ConfinedFolder::File g(root, rel + "/f");
        EXPECT_FALSE(g.ok());
    }
    EXPECT_TRUE(root.MakeFolders("a/b/c"));
    ConfinedFolder::File ok(root, "a/b/c/f");
    EXPECT_TRUE(ok.ok() && ok.Write("x", 1) && ok.Finish(1'400'000'000, 0644));
    // Nothing appeared anywhere but below the root.
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(d.path())) names.push_back(fs::relative(e.path(), d.path()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "root/a", "root/a/b", "root/a/b/c", "root/a/b/c/f"}));
}

}  // namespace
}  // namespace parlo
