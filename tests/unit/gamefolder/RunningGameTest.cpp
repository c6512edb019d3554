/*
 * Runs FindRunningGames against a made-up process folder and then against the live system. In the
 * first test Process() writes the cmdline and comm files for each naming case, and the folder is
 * passed as an argument. The second test starts copies of sleep and calls without an argument, so
 * it looks for its own children by pid among the machine's processes.
 */
#include "gamefolder/RunningGame.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "support/TempDir.h"

extern char** environ;

namespace parlo {
namespace {

namespace fs = std::filesystem;

// The blanks matter: arguments end at a null byte, so the whole path has to come back as one name.
constexpr const char* kWinePath = "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe";

// Every process folder has both files; a kernel thread's command line is empty.
void Process(const fs::path& proc, int pid, const std::string& cmdline, const std::string& comm) {
    test::WriteFile(proc / std::to_string(pid) / "cmdline", cmdline);
    // The kernel ends comm with a newline; an empty name stays an empty file.
    test::WriteFile(proc / std::to_string(pid) / "comm", comm.empty() ? comm : comm + "\n");
}

TEST(RunningGame, FirstWordOrCommandNameEndsInTheGame) {
    test::TempDir proc;
    using namespace std::string_literals;
    // The s suffix keeps the embedded null bytes; a plain literal would be cut at the first one.
    Process(proc.path(), 100, kWinePath + "\0-launch\0"s, "Wow.exe");
    // The first word is the preloader, so comm decides, and its spelling is what is returned.
    Process(proc.path(), 200, "/usr/bin/wine64-preloader\0/home/u/Games/WOWCLASSIC.EXE\0"s, "WowClassic.exe");
    Process(proc.path(), 300, "", "wow-64.exe");  // a kernel-side view: no command line
    Process(proc.path(), 400, "Z:\\home\\u\\Games\\WowT.exe\0"s, "");
    // The game's name in a later argument does not count, here or for pid 600.
    Process(proc.path(), 500, "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe\0--game=Wow.exe\0"s,
            "Battle.net.exe");
    Process(proc.path(), 600, "/usr/bin/vim\0Wow.exe\0"s, "vim");
    Process(proc.path(), 700, "C:\\World of Warcraft\\Wow.exe.bak\0"s, "Wow.exe.bak");
    Process(proc.path(), 800, "C:\\Wow.exe\\launcher.exe\0"s, "launcher.exe");
    fs::create_directories(proc.path() / "self/fd");
    fs::create_directories(proc.path() / "sys");

    // Compared in order, so ascending pids are part of the check.
    EXPECT_EQ(
        FindRunningGames(proc.path().string()),
        (std::vector<RunningGame>{
            {100, kWinePath}, {200, "WowClassic.exe"}, {300, "wow-64.exe"}, {400, "Z:\\home\\u\\Games\\WowT.exe"}}));
    EXPECT_TRUE(FindRunningGames((proc.path() / "gone").string()).empty());
}

// Real processes: a copy of sleep whose first argument is the path Wine shows, and one whose
// file is named like the game.
TEST(RunningGame, SeesAStandInProcess) {
    test::TempDir dir;
    fs::copy_file("/bin/sleep", dir.path() / "stand-in");
    fs::copy_file("/bin/sleep", dir.path() / "WowClassic.exe");
    auto start = [](const fs::path& file, const char* argv0) {
        std::string a0 = argv0, a1 = "30";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    };
    auto has = [](pid_t pid) {
        auto games = FindRunningGames();
        return std::any_of(games.begin(), games.end(), [&](const RunningGame& g) { return g.pid == pid; });
    };
    pid_t wine = start(dir.path() / "stand-in", kWinePath);
    // Linux takes comm from the file's name and keeps 15 characters; WowClassic.exe has 14 and
    // fits.
    pid_t named = start(dir.path() / "WowClassic.exe", "sleep");
    pid_t other = start(dir.path() / "stand-in", "sleep");
    EXPECT_TRUE(has(wine));
    EXPECT_TRUE(has(named));
    EXPECT_FALSE(has(other));
    for (pid_t pid : {wine, named, other}) {
        kill(pid, SIGKILL);
        // A killed child keeps its pid and comm until it is reaped, so has(named) could still be
        // true without this wait.
        waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(has(wine));
    EXPECT_FALSE(has(named));
}

}  // namespace
}  // namespace parlo
