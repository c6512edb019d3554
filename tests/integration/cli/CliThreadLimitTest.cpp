// parlo-cli held to a few threads (prlimit --nproc, as an ordinary user: the limit does not bind
// root): a backup, a restore, an undo and a restore of the snapshot either finish with the
// threads they get or fail cleanly, the game folder as it was and nothing staged. None aborts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "integration/transfer/GameTree.h"
#include "support/RandomBytes.h"
#include "support/ServiceProcess.h"
#include "support/ShellQuote.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Quote;

// A user made for the test alone, so that no other process counts against its limit.
class ThrowAwayUser {
public:
    ThrowAwayUser() : name_("parlonp" + std::to_string(getpid())) {
        const std::string add =
            "useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "
            "--user-group " +
            name_ + " >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) return;
        if (const passwd* pw = getpwnam(name_.c_str())) {
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            made_ = true;
        }
    }
    ~ThrowAwayUser() {
        if (!made_) return;
        WaitUntilIdle();
        std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Waits (a bounded while) until no process of the user runs: the clean-up child a command
    // leaves would count against the next command's limit.
    void WaitUntilIdle() const {
        for (int i = 0; i < 200 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

private:
    bool Running() const {
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            std::ifstream status(it->path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("Uid:")) {
                    if (std::stoul(line.substr(4)) == uid_) return true;
                    break;
                }
        }
        return false;
    }

    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

using Tree = std::map<std::string, std::string>;

// The names that differ between two trees (their contents are too long to show).
std::string Differences(const Tree& a, const Tree& b) {
    std::string out;
    for (const auto& [name, content] : a)
        if (auto it = b.find(name); it == b.end() || it->second != content) out += " " + name;
    for (const auto& [name, content] : b)
        if (!a.count(name)) out += " +" + name;
    return out;
}

struct CliRun {
    bool aborted = false;  // ended by a signal
    int code = -1;
    std::string out, err;
};

class CliThreadLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() == 0) {
            user = std::make_unique<ThrowAwayUser>();
            if (!user->made()) GTEST_SKIP() << "as root, and no user could be made to run parlo-cli as (useradd)";
        }
        service = std::make_unique<test::ServiceProcess>();
        service->addMember("hong", "홍길동", "pa ss");
        fs::copy_file(service->caFile(), home.path() / "ca.pem");
        test::WriteFile(home.path() / "parlo.conf",
                        "backup_host = " + service->httpHost() + "\nlogin_host = " + service->httpsHost() +
                            "\nportal_host = " + service->httpHost() + "\nca_file = ca.pem\n");
        test::MakeGameFolder(game.path());
        test::WriteFile(game.path() / "Wow.exe", "MZ");
        // Enough to take every pool: a file unpacked through the writer thread, many small ones.
        test::WriteFile(game.path() / "Interface/AddOns/Big/Big.blp", test::RandomBytes(6 << 20, 7));
        for (int i = 0; i < 100; ++i)
            test::WriteFile(game.path() / ("Interface/AddOns/Many/f" + std::to_string(i) + ".lua"), std::to_string(i));
        if (user) {
            for (const fs::path& root : {home.path(), game.path()}) {
                ASSERT_EQ(chown(root.c_str(), user->uid(), user->gid()), 0);
                for (const auto& e : fs::recursive_directory_iterator(root))
                    ASSERT_EQ(lchown(e.path().c_str(), user->uid(), user->gid()), 0) << e.path();
            }
        }
    }

    // parlo-cli as the user, with at most `nproc` processes and threads of that user (0: no limit).
    CliRun Parlo(const std::string& command, unsigned nproc) {
        if (user) user->WaitUntilIdle();
        const std::string as = user ? "setpriv --reuid=" + std::to_string(user->uid()) +
                                          " --regid=" + std::to_string(user->gid()) + " --clear-groups "
                                    : "";
        const std::string limit = nproc > 0 ? "prlimit --nproc=" + std::to_string(nproc) + " " : "";
        const std::string h = home.path().string();
        // The asan build's leak check at exit needs a thread of its own, which the limit refuses.
        const std::string cmd =
            "cd " + Quote(h) + " && exec " + as + limit + "env -i PATH=/usr/bin:/bin HOME=" + Quote(h) +
            " LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + Quote(h + "/xdg") +
            " PARLO_PASSWORD='pa ss' " + Quote(PARLO_CLI_BINARY) + " --config parlo.conf --id hong" +
            " --game-folder " + Quote(game.path().string()) + " --yes " + command + " </dev/null >out 2>err";
        const int status = std::system(cmd.c_str());
        CliRun r;
        r.aborted = WIFSIGNALED(status);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = test::ReadFile(home.path() / "out");
        r.err = test::ReadFile(home.path() / "err");
        WaitForCleanUp();
        return r;
    }

    // The clean-up a command leaves empties Sarvo/Trash holding Sarvo/cleanup.lock; the folder
    // is looked at once it is over.
    void WaitForCleanUp() {
        const int fd = open((game.path() / "Sarvo/cleanup.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        for (int i = 0; i < 200 && flock(fd, LOCK_EX | LOCK_NB) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        close(fd);
    }

    // What a run may leave: nothing half-done below the game folder.
    void ExpectNothingStaged(const std::string& what) {
        EXPECT_FALSE(fs::exists(game.path() / "Sarvo/restore.journal")) << what;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(game.path(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            EXPECT_FALSE(it->path().filename().string().starts_with(".parlo-new-")) << what << ": " << it->path();
    }

    // Runs a command under the limit: it never aborts, and a failure leaves the game folder as it was.
    CliRun Checked(const std::string& command, unsigned nproc) {
        const std::string what = command + " with --nproc=" + std::to_string(nproc);
        const Tree before = test::TreeOf(game.path());
        CliRun r = Parlo(command, nproc);
        EXPECT_FALSE(r.aborted) << what << " ended by signal " << r.code - 128 << ":\n" << r.err;
        EXPECT_TRUE(r.code == 0 || r.code == 1) << what << " exited with " << r.code << ":\n" << r.err;
        if (r.code != 0) {
            const Tree after = test::TreeOf(game.path());
            EXPECT_TRUE(after == before) << what
                                         << " failed and changed the game folder:" << Differences(before, after);
        }
        ExpectNothingStaged(what);
        // The user's own processes are its only ones: from two on, every command has a thread
        // for its worker and must finish with no more (unless a stand-in of the game that
        // another test runs on this machine makes it refuse).
        const bool gameRuns = r.err.find("World of Warcraft가 실행 중입니다.") != std::string::npos;
        if (user && nproc >= 2 && !gameRuns) {
            EXPECT_EQ(r.code, 0) << what << ":\n" << r.err;
        }
        return r;
    }

    std::unique_ptr<ThrowAwayUser> user;
    std::unique_ptr<test::ServiceProcess> service;
    test::TempDir home, game;
};

TEST_F(CliThreadLimit, EveryCommandFinishesWithTheThreadsItGetsOrFailsCleanly) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts threads of its own in every process, so a limit of two leaves it none";
#endif
    if (user && std::system(("setpriv --reuid=" + std::to_string(user->uid()) + " --regid=" +
                             std::to_string(user->gid()) + " --clear-groups test -x " + Quote(PARLO_CLI_BINARY))
                                .c_str()) != 0)
        GTEST_SKIP() << "the ordinary user cannot reach " << PARLO_CLI_BINARY
                     << " (the build lies below a private folder)";
    CliRun r = Parlo("backup --addon --cache --font", 0);
    ASSERT_EQ(r.code, 0) << r.err;
    Tree stored = test::TreeOf(game.path());

    for (unsigned nproc : {1u, 2u, 3u, 4u, 6u, 8u, 12u}) {
        SCOPED_TRACE("--nproc=" + std::to_string(nproc));
        // Each restore takes the snapshots anew, so that the snapshot copier runs every time.
        std::error_code ec;
        fs::remove_all(game.path() / "Sarvo/Original", ec);
        fs::create_directories(game.path() / "Sarvo/Original");
        if (user) {
            ASSERT_EQ(chown((game.path() / "Sarvo/Original").c_str(), user->uid(), user->gid()), 0);
        }

        const Tree before = test::TreeOf(game.path());
        if (Checked("backup --addon --cache --font", nproc).code == 0) stored = before;

        test::WriteFile(game.path() / "WTF/Config.wtf", "SET round \"" + std::to_string(nproc) + "\"\n");
        if (user) {
            ASSERT_EQ(chown((game.path() / "WTF/Config.wtf").c_str(), user->uid(), user->gid()), 0);
        }
        const Tree changed = test::TreeOf(game.path());

        const bool restored = Checked("restore --addon --cache --font", nproc).code == 0;
        if (restored) {
            const Tree now = test::TreeOf(game.path());
            EXPECT_TRUE(now == stored) << Differences(stored, now);
        }
        if (Checked("undo --addon --cache --font", nproc).code == 0 && restored) {
            const Tree now = test::TreeOf(game.path());
            EXPECT_TRUE(now == changed) << Differences(changed, now);
        }
        // The snapshot the restore took is the changed folder.
        if (Checked("original --addon --cache --font", nproc).code == 0 && restored) {
            const Tree now = test::TreeOf(game.path());
            EXPECT_TRUE(now == changed) << Differences(changed, now);
        }
    }
}

}  // namespace
}  // namespace parlo
