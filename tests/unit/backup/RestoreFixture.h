#pragma once
// The game folder fixture of the restore tests: archives packed by Parlo's builder or written by
// other tools, trees on disk, the debris check and the result check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/ArchiveBuilder.h"
#include "backup/Restore.h"
#include "backup/RestoreResult.h"
#include "backup/WorkLayout.h"
#include "unit/backup/BackupTestUtil.h"

namespace parlo::test {

using Files = std::map<std::string, std::string>;

// Passes when the result has the code; else shows the code's name and the cause.
inline ::testing::AssertionResult Is(const RestoreResult& r, RestoreCode want) {
    if (r.code == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << RestoreCodeName(r.code) << " (" << static_cast<int>(r.code)
                                         << "): " << r.cause;
}

class RestoreFixture : public ::testing::Test {
protected:
    // `sub`: the game folder below the temporary folder ("" for the temporary folder itself).
    explicit RestoreFixture(const std::string& sub = "") : root(sub.empty() ? dir.path() : dir.path() / sub) {
        fs::create_directories(root);
        game = root.string() + "/";
        EXPECT_TRUE(PrepareWorkFolders(game));
    }
    // Game folders of tests that restore hundreds of times live in memory where the system has a
    // tmpfs for everyone (/dev/shm): there the journal's syncs cost nothing.
    static fs::path MemoryBase() {
        std::error_code ec;
        return fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::path();
    }
    RestoreFixture(const fs::path& base, const std::string& sub) : RestoreFixture() {
        if (base.empty()) {
            root = dir.path() / sub;
        } else {
            std::string tmpl = (base / "parlo-test-XXXXXX").string();
            if (mkdtemp(tmpl.data())) memory = std::make_unique<OwnedDir>(tmpl);
            root = memory ? fs::path(tmpl) / sub : dir.path() / sub;
        }
        fs::create_directories(root);
        game = root.string() + "/";
        EXPECT_TRUE(PrepareWorkFolders(game));
    }
    fs::path At(const std::string& rel) const { return root / rel; }
    std::string Archive(const BackupCategory& c) const { return game + kTempFolder + std::string(c.archiveName); }

    // Parlo's own archive of `files` (paths below the game folder) for `category`, as bytes.
    static std::string Packed(const BackupCategory& category, const Files& files) {
        TempDir src;
        EXPECT_TRUE(PrepareWorkFolders(src.slashed()));
        for (auto& [name, content] : files) WriteFile(src.path() / name, content);
        EXPECT_TRUE(BuildCategoryArchive(src.slashed(), category).Is(BuildCode::Built));
        return ReadFile(TempArchivePath(src.slashed(), category));
    }
    void Pack(const BackupCategory& category, const Files& files) {
        WriteFile(Archive(category), Packed(category, files));
    }
    // An archive from Python's zipfile or a Windows-style writer (see makezip.py).
    void PyZip(const BackupCategory& c, const std::string& mode, const std::vector<std::string>& entries) {
        std::string cmd = "python3 " + Script("makezip.py") + " " + Quote(Archive(c)) + " " + mode;
        for (auto& e : entries) cmd += " " + Quote(e);
        std::string out;
        ASSERT_EQ(Shell(cmd, &out), 0) << out;
    }
    Files Under(const std::string& rel) const { return Tree(At(rel)); }
    void Put(const std::string& rel, const Files& files) const {
        for (auto& [name, content] : files) WriteFile(At(rel) / name, content);
    }

    // What a finished or recovered run must not leave: work names, a journal, work folders.
    // Sarvo is looked into also when it is a link to another file system.
    std::vector<std::string> Debris() const {
        std::vector<std::string> found;
        std::error_code ec;
        std::vector<fs::path> tops{root};
        if (fs::is_symlink(At("Sarvo"), ec)) tops.push_back(At("Sarvo"));
        for (const fs::path& top : tops)
            for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                const std::string rel =
                    ((top == root ? fs::path() : fs::path("Sarvo")) / fs::relative(it->path(), top)).string();
                const std::string name = it->path().filename().string();
                if (name.find(".parlo-") != std::string::npos || name.find("journal") != std::string::npos ||
                    rel == "Sarvo/Work" || rel == "Sarvo/Trash")
                    found.push_back(rel);
            }
        return found;
    }

    // A folder made elsewhere than TempDir's, removed the same way.
    struct OwnedDir {
        explicit OwnedDir(fs::path p) : path(std::move(p)) {}
        ~OwnedDir() {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                                ec);
            fs::remove_all(path, ec);
        }
        fs::path path;
    };

    TempDir dir;
    std::unique_ptr<OwnedDir> memory;
    fs::path root;
    std::string game;
};

}  // namespace parlo::test
