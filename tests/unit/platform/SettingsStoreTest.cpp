#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gamefolder/GameFolder.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

// Points the store at a fresh configuration folder for the test.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    test::TempDir dir;
};

TEST_F(SettingsStore, ReadsWhatWasWrittenAtTheSameRootAndPath) {
    std::string out = "junk";
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), -1);  // no file yet
    EXPECT_EQ(out, "");
    EXPECT_EQ(SettingsFilePath(), dir.path().string() + "/parlo/settings");

    const std::string tricky = "/games/World of Warcraft\\x=y\nsecond line\r/";
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, tricky), 1);
    ASSERT_EQ(RegistryWriteString("SOFTWARE\\Other\\Value", "other"), 1);
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), static_cast<int>(tricky.size()));
    EXPECT_EQ(out, tricky);
    // Keys compare as registry keys do; another root is another value.
    EXPECT_EQ(RegistryReadString("software\\blizzard entertainment\\world of warcraft\\installpath", out, 260),
              static_cast<int>(tricky.size()));
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260, "HKEY_CURRENT_USER"), -1);
    EXPECT_EQ(RegistryReadString("SOFTWARE\\Blizzard Entertainment\\World of Warcraft", out, 260), -1);

    ASSERT_EQ(RegistryWriteString(kInstallPathValue, "/wow/"), 1);  // replaces, keeps the others
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), 5);
    EXPECT_EQ(RegistryReadString("SOFTWARE\\Other\\Value", out, 260), 5);
    EXPECT_EQ(out, "other");
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, ""), 1);
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), 0);  // an empty value is a value
    // Written by rename: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "parlo"), fs::directory_iterator()), 1);
}

TEST_F(SettingsStore, AValueThatDoesNotFitCountsAsMissing) {
    std::string out;
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, std::string(259, 'a')), 1);
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), 259);
    ASSERT_EQ(RegistryWriteString(kInstallPathValue, std::string(260, 'a')), 1);
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 261), 260);
}

TEST_F(SettingsStore, WriteFailsWhereTheFolderCannotBeMade) {
    test::WriteFile(dir.path() / "blocker", "a file where a folder should be");
    setenv("XDG_CONFIG_HOME", (dir.path() / "blocker").c_str(), 1);
    EXPECT_EQ(RegistryWriteString(kInstallPathValue, "/wow/"), 0);
    std::string out;
    EXPECT_EQ(RegistryReadString(kInstallPathValue, out, 260), -1);
    EXPECT_EQ(RegistryWriteString("NoBackslash", "x"), 0);
}

// The one atomic replacement: the new file whole with its mode, or the old one untouched and no
// temporary file beside it.
TEST_F(SettingsStore, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    const fs::path file = dir.path() / "member.txt";
    ASSERT_TRUE(WriteFileAtomically(file.string(), "old", 0600));
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new content", 0640));
    EXPECT_EQ(test::ReadFile(file), "new content");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path folder = dir.path() / "taken";  // a folder with something in it cannot be replaced
    test::WriteFile(folder / "keep", "kept");
    EXPECT_FALSE(WriteFileAtomically(folder.string(), "x"));
    EXPECT_EQ(test::ReadFile(folder / "keep"), "kept");
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "missing/file").string(), "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace parlo
