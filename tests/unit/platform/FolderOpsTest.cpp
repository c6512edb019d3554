#include "platform/FolderOps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace parlo
