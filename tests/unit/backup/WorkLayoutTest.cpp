#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "backup/WorkLayout.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using parlo::DirectoryPath;
using parlo::PrepareWorkFolders;

namespace {

std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WorkFolders, CreatesTheFourFoldersAndNothingNamedNoneed) {
    parlo::test::TempDir dir;
    std::string game = dir.slashed() + "World of Warcraft/";  // the game folder itself is created too
    ASSERT_TRUE(PrepareWorkFolders(game));
    const std::vector<std::string> expected = {"World of Warcraft", "World of Warcraft/Sarvo",
                                               "World of Warcraft/Sarvo/Original", "World of Warcraft/Sarvo/Recent",
                                               "World of Warcraft/Sarvo/Temp"};
    EXPECT_EQ(Tree(dir.path()), expected);

    // Again: nothing changes, contents stay.
    parlo::test::WriteFile(dir.path() / "World of Warcraft/Sarvo/Temp/__WTF.zip", "x");
    ASSERT_TRUE(PrepareWorkFolders(game));
    EXPECT_EQ(parlo::test::ReadFile(dir.path() / "World of Warcraft/Sarvo/Temp/__WTF.zip"), "x");
}

TEST(WorkFolders, AFileInTheWayFailsTheLevelsBelowIt) {
    parlo::test::TempDir dir;
    // A file named like a work folder counts as existing at its own level.
    parlo::test::WriteFile(dir.path() / "Sarvo" / "Recent", "not a folder");
    EXPECT_TRUE(PrepareWorkFolders(dir.slashed()));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "Sarvo" / "Recent"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Sarvo" / "Temp"));

    // ...and makes every folder below it fail; later rows are not tried.
    parlo::test::TempDir other;
    parlo::test::WriteFile(other.path() / "Sarvo", "file");
    EXPECT_FALSE(PrepareWorkFolders(other.slashed()));
    EXPECT_TRUE(fs::is_regular_file(other.path() / "Sarvo"));
}

TEST(WorkFolders, DirectoryPathRules) {
    parlo::test::TempDir dir;
    // A single component creates nothing and succeeds.
    EXPECT_TRUE(DirectoryPath("NONEED").CreateParentDirectories());
    EXPECT_TRUE(DirectoryPath("").CreateParentDirectories());

    // Runs of slashes make no empty components; the last component is never created.
    EXPECT_TRUE(DirectoryPath(dir.path().string() + "//a///b/last").CreateParentDirectories());
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "b" / "last"));

    // A leading "." component is skipped: the rest is relative to the current folder.
    auto old = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(DirectoryPath("./rel/x/NONEED").CreateParentDirectories());
    fs::current_path(old);
    EXPECT_TRUE(fs::is_directory(dir.path() / "rel" / "x"));

    // Long components and paths have no fixed limit here.
    std::string longName(240, 'n');
    std::string deep = dir.path().string();
    for (int i = 0; i < 3; ++i) deep += "/" + longName;
    EXPECT_TRUE(DirectoryPath(deep + "/NONEED").CreateParentDirectories());
    EXPECT_TRUE(fs::is_directory(deep));

    // No write access: the creation fails.
    if (geteuid() != 0) {
        fs::create_directory(dir.path() / "ro");
        fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(DirectoryPath((dir.path() / "ro" / "x" / "y").string()).CreateParentDirectories());
    }
}

}  // namespace
